#pragma once
// Images loaded from files, and the application's own resource folder.
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

class Image {
public:
    // Nothing when the file is missing or cannot be read as an image (backend).
    static std::shared_ptr<Image> initWithContentsOfFile(const std::string& path);

    explicit Image(std::string path, Size pixelSize) : path_(std::move(path)), size_(pixelSize), pixelSize_(pixelSize) {}

    const std::string& path() const { return path_; }
    Size size() const { return size_; }             // display size, in points
    void setSize(Size size) { size_ = size; }
    Size pixelSize() const { return pixelSize_; }   // as decoded from the file
    bool isTemplate() const { return template_; }
    void setTemplate(bool isTemplate) { template_ = isTemplate; }

private:
    std::string path_;
    Size size_;
    Size pixelSize_;
    bool template_ = false;
};

class Bundle {
public:
    virtual ~Bundle() = default;
    static std::shared_ptr<Bundle> mainBundle();  // backend
    // The path of resource `name`.`type`, or nothing when it is not there. Looked up afresh.
    virtual std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const = 0;
};

}  // namespace platform
