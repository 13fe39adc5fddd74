#include "platform/linux/markup.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/text_direction.h"

namespace platform::gtk {
namespace {

std::string escape(const std::string& text) {
    gchar* escaped = g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(escaped);
    g_free(escaped);
    return out;
}

}  // namespace

std::string markupFor(const AttributedString& text) {
    std::string out;
    bool atParagraphStart = true;
    for (const auto& run : text.runs()) {
        std::string body;
        const bool rtl = rightToLeft(run.attributes);
        for (char c : run.text) {
            if (atParagraphStart && rtl && c != '\n') body += kRightToLeftMark;
            atParagraphStart = c == '\n';
            body += c;
        }
        std::string open;
        const auto& font = run.attributes.font;
        if (font && font->pointSize > 0 && std::isfinite(font->pointSize)) {
            // Pango sizes are in 1024ths of a point; past a page's height a size means nothing.
            const double points = std::min(font->pointSize, 1000.0);
            open += " size=\"" + std::to_string(std::lround(points * 1024.0)) + "\"";
        }
        if (run.attributes.foregroundColor == Color::SecondaryLabel) {
            // The theme's own text colour, dimmed: right on light and dark themes alike.
            open += " fgalpha=\"55%\"";
        }
        std::string escaped = escape(body);
        out += open.empty() ? escaped : "<span" + open + ">" + escaped + "</span>";
    }
    return out;
}

TextAlignment alignmentOf(const AttributedString& text) {
    if (text.runs().empty() || !text.runs().front().attributes.paragraphStyle) return TextAlignment::Natural;
    return text.runs().front().attributes.paragraphStyle->alignment();
}

}  // namespace platform::gtk
