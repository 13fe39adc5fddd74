#pragma once
// Styled text: runs of characters, each with its own attributes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TextAlignment { Natural, Left, Center, Right, Justified };
enum class WritingDirection { Natural = -1, LeftToRight = 0, RightToLeft = 1 };

class ParagraphStyle {
public:
    static std::shared_ptr<ParagraphStyle> create() { return std::make_shared<ParagraphStyle>(); }
    void setAlignment(TextAlignment a) { alignment_ = a; }
    void setBaseWritingDirection(WritingDirection d) { direction_ = d; }
    TextAlignment alignment() const { return alignment_; }
    WritingDirection baseWritingDirection() const { return direction_; }

private:
    TextAlignment alignment_ = TextAlignment::Natural;
    WritingDirection direction_ = WritingDirection::Natural;
};

// The menu font at a point size; 0 means the platform's standard menu size.
struct Font {
    double pointSize = 0;
    static Font menuFontOfSize(double size) { return Font{size}; }
    static double smallSystemFontSize();  // backend
    bool operator==(const Font&) const = default;
};

enum class Color { SecondaryLabel };

struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::shared_ptr<ParagraphStyle> paragraphStyle;
};

struct TextRun {
    std::string text;  // UTF-8
    TextAttributes attributes;
};

class AttributedString {
public:
    AttributedString() = default;
    AttributedString(std::string text, TextAttributes attributes) {
        runs_.push_back({std::move(text), std::move(attributes)});
    }
    void appendAttributedString(const AttributedString& other) {
        runs_.insert(runs_.end(), other.runs_.begin(), other.runs_.end());
    }
    const std::vector<TextRun>& runs() const { return runs_; }
    std::string string() const {
        std::string s;
        for (const auto& r : runs_) s += r.text;
        return s;
    }

private:
    std::vector<TextRun> runs_;
};

}  // namespace platform
