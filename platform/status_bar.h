#pragma once
// The status bar, its items and their buttons.
#include <memory>
#include <string>

#include "platform/image.h"
#include "platform/menu.h"
#include "platform/observable.h"

namespace platform {

constexpr double VariableStatusItemLength = -1.0;

class StatusBarButton : public Observable {
public:
    const std::shared_ptr<Image>& image() const { return image_; }
    void setImage(std::shared_ptr<Image> image) {
        image_ = std::move(image);
        changed();
    }
    const std::string& title() const { return title_; }
    // A backend redraws the whole button on each notice, and the refresh sets these every
    // second: only a real change is worth one.
    void setTitle(std::string title) {
        if (title_ == title) return;
        title_ = std::move(title);
        changed();
    }
    double alphaValue() const { return alpha_; }
    void setAlphaValue(double alpha) {
        if (alpha_ == alpha) return;
        alpha_ = alpha;
        changed();
    }

private:
    std::shared_ptr<Image> image_;
    std::string title_;
    double alpha_ = 1.0;
};

class StatusItem : public Observable {
public:
    StatusItem(double length, std::shared_ptr<StatusBarButton> button)
        : length_(length), button_(std::move(button)) {}

    double length() const { return length_; }
    // May be nothing where the platform offers no button.
    const std::shared_ptr<StatusBarButton>& button() const { return button_; }
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    void setMenu(std::shared_ptr<Menu> menu) {
        menu_ = std::move(menu);
        changed();
    }

private:
    double length_;
    std::shared_ptr<StatusBarButton> button_;
    std::shared_ptr<Menu> menu_;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    static std::shared_ptr<StatusBar> systemStatusBar();  // backend
    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
    virtual double thickness() const = 0;  // bar height, in points
};

}  // namespace platform
