#include "platform/linux/icon_pixels.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/linux/icon_renderings.h"

namespace platform::gtk {
namespace {

// "<dir>/<name><suffix>" for "<dir>/<name>.<ext>"; empty when the path has no extension.
std::string sibling(const std::string& path, const std::string& suffix) {
    const auto dot = path.rfind('.');
    const auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(0, dot) + suffix;
}

bool regularFile(const std::string& path) {
    return !path.empty() && g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
}

Pixbuf load(const std::string& path, int side) {
    if (!regularFile(path)) return nullptr;
    return Pixbuf(gdk_pixbuf_new_from_file_at_scale(path.c_str(), side, side, TRUE, nullptr));
}

}  // namespace

Pixbuf loadIcon(const std::string& path, int side, const IconRenderings* renderings) {
    if (side <= 0) return nullptr;
    const std::string drawing = sibling(path, ".svg");
    Pixbuf pixbuf = renderings && regularFile(drawing) ? renderings->render(drawing, side) : load(drawing, side);
    if (!pixbuf) {
        int width = 0, height = 0;
        if (gdk_pixbuf_get_file_info(path.c_str(), &width, &height) && side > width)
            pixbuf = load(sibling(path, "@2x.png"), side);
    }
    if (!pixbuf) pixbuf = load(path, side);
    if (pixbuf && !gdk_pixbuf_get_has_alpha(pixbuf.get()))
        pixbuf.reset(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
    return pixbuf;
}

IconStamps iconStamps(const std::string& path) {
    IconStamps stamps;
    const std::string files[] = {path, sibling(path, ".svg"), sibling(path, "@2x.png")};
    for (std::size_t i = 0; i < stamps.size(); ++i)
        if (!files[i].empty()) stamps[i] = xdg::fileStamp(files[i]);
    return stamps;
}

Pixbuf renderGlyph(const std::string& title, int side) {
    if (title.empty() || side <= 0) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans Bold");
    pango_font_description_set_absolute_size(font, side * 0.75 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, title.c_str(), static_cast<int>(title.size()));
    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Wider titles shrink to fit; the ink, not the line box, is centred.
    const double scale = ink.width > side ? double(side) / ink.width : 1.0;
    cairo_translate(cr, side / 2.0, side / 2.0);
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -(ink.x + ink.width / 2.0), -(ink.y + ink.height / 2.0));
    // A light rim under mid-dark strokes: the glyph reads on light and on dark panels,
    // whichever theme the tray has.
    pango_cairo_layout_path(cr, layout);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, std::max(1.0, side / 12.0));
    cairo_set_source_rgba(cr, 0.92, 0.92, 0.92, 0.9);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.25, 0.25, 0.25);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Pixbuf pixbuf(gdk_pixbuf_get_from_surface(surface, 0, 0, side, side));
    cairo_surface_destroy(surface);
    return pixbuf;
}

void applyAlpha(GdkPixbuf* pixbuf, double alpha) {
    if (!pixbuf || alpha >= 1.0 || !gdk_pixbuf_get_has_alpha(pixbuf)) return;
    alpha = std::isnan(alpha) ? 1.0 : std::max(0.0, alpha);
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf), n = gdk_pixbuf_get_n_channels(pixbuf);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            guint8* a = pixels + y * stride + x * n + 3;
            *a = static_cast<guint8>(std::lround(*a * alpha));
        }
}

const std::vector<int>& exportedIconSizes() {
    static const std::vector<int> sizes{16, 18, 20, 22, 24, 32, 36, 40, 44, 48, 64, 96};
    return sizes;
}

GVariant* pixmapsVariant(const std::vector<Pixbuf>& pixbufs) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    for (const auto& p : pixbufs) {
        if (!p) continue;
        const int w = gdk_pixbuf_get_width(p.get()), h = gdk_pixbuf_get_height(p.get());
        const int stride = gdk_pixbuf_get_rowstride(p.get()), n = gdk_pixbuf_get_n_channels(p.get());
        const bool alpha = gdk_pixbuf_get_has_alpha(p.get());
        const guint8* pixels = gdk_pixbuf_read_pixels(p.get());
        std::vector<guint8> argb;
        argb.reserve(std::size_t(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const guint8* px = pixels + y * stride + x * n;
                argb.push_back(alpha ? px[3] : 0xFF);
                argb.push_back(px[0]);
                argb.push_back(px[1]);
                argb.push_back(px[2]);
            }
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", w, h, bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace platform::gtk
