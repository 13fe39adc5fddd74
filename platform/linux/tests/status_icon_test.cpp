// The status icon's pixels: which file a size is drawn from, the pixmaps hosts get, the
// drawn glyph, and the icons' contrast on light and dark panels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/linux/icon_pixels.h"
#include "platform/linux/tests/test_files.h"

namespace platform::gtk {
namespace {

using testfiles::TempDir;

// A square of one colour, saved as a PNG.
void writeSquare(const std::string& path, int side, guint32 rgba) {
    // The pixbuf has an alpha channel, so the fill colour is read as 0xRRGGBBAA: 0xff0000ff is
    // opaque red.
    Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side));
    gdk_pixbuf_fill(p.get(), rgba);
    // A failed assertion returns from this helper only. The calling test records the failure and
    // runs on, so a later colour check may fail as well.
    ASSERT_TRUE(gdk_pixbuf_save(p.get(), path.c_str(), "png", nullptr, nullptr));
}

// Packs the middle pixel as 0xRRGGBBAA, the layout gdk_pixbuf_fill takes, so the result compares
// directly with the colour a square was written in. At side 19 it reads row 9, column 9. The
// fourth byte is taken as alpha, so the pixbuf must have an alpha channel.
guint32 centre(GdkPixbuf* p) {
    const guint8* px = gdk_pixbuf_read_pixels(p) + (gdk_pixbuf_get_height(p) / 2) * gdk_pixbuf_get_rowstride(p) +
                       (gdk_pixbuf_get_width(p) / 2) * gdk_pixbuf_get_n_channels(p);
    return guint32(px[0]) << 24 | guint32(px[1]) << 16 | guint32(px[2]) << 8 | px[3];
}

TEST(IconPixels, EachSizeComesFromTheBestFile) {
    TempDir dir;
    const std::string icon = dir.file("menubar.png");
    writeSquare(icon, 19, 0xff0000ff);
    writeSquare(dir.file("menubar@2x.png"), 38, 0x0000ffff);
    struct Case {
        int side;
        guint32 colour;
    };
    // The colour tells which file was used: red is the 19-pixel file, blue its 38-pixel twin. The
    // switch comes just past the plain file's own side, so 19 is still red and 20 is already blue.
    // Side 64 is larger than both files and still takes the twin.
    for (const auto& c : {Case{16, 0xff0000ff}, Case{19, 0xff0000ff}, Case{20, 0x0000ffff}, Case{64, 0x0000ffff}}) {
        Pixbuf p = loadIcon(icon, c.side);
        ASSERT_TRUE(p) << c.side;
        EXPECT_EQ(gdk_pixbuf_get_width(p.get()), c.side);
        EXPECT_EQ(centre(p.get()), c.colour) << c.side;
    }
    dir.write("menubar.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='19' height='19'>"
              "<rect width='19' height='19' fill='#00ff00'/></svg>");
    Pixbuf drawn = loadIcon(icon, 44);
    ASSERT_TRUE(drawn) << "needs gdk-pixbuf's SVG loader (librsvg2-common)";
    EXPECT_EQ(centre(drawn.get()), 0x00ff00ffu) << "the drawing wins at any size";
    dir.write("menubar.svg", "not a drawing");
    // At 44 pixels the fallback picks by size again, so the blue twin is expected and not the red
    // 19-pixel file.
    EXPECT_EQ(centre(loadIcon(icon, 44).get()), 0x0000ffffu) << "a broken drawing falls back to the files";
    EXPECT_FALSE(loadIcon(dir.file("missing.png"), 19));
}

TEST(IconPixels, StampFollowsTheFiles) {
    TempDir dir;
    const std::string icon = dir.file("menubar.png");
    writeSquare(icon, 19, 0xff0000ff);
    const IconStamps first = iconStamps(icon);
    EXPECT_EQ(iconStamps(icon), first);
    writeSquare(dir.file("menubar@2x.png"), 38, 0x0000ffff);
    EXPECT_NE(iconStamps(icon), first) << "a twin that appears";
    const IconStamps second = iconStamps(icon);
    // Replaced by another file of the same size: a new inode.
    writeSquare(dir.file("other.png"), 19, 0x00ff00ff);
    // The rename puts the green square at the icon's own path. The path and the set of files that
    // loadIcon reads stay as they were, so the stamps must differ through the file itself.
    ASSERT_EQ(g_rename(dir.file("other.png").c_str(), icon.c_str()), 0);
    EXPECT_NE(iconStamps(icon), second);
}

TEST(IconPixels, PixmapsAreArgbInNetworkOrder) {
    std::vector<Pixbuf> pixbufs;
    pixbufs.emplace_back(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 2, 1));
    // The fill value is RGBA while the expected bytes are ARGB: 0x11223380 becomes 0x80, 0x11,
    // 0x22, 0x33, once for each of the two pixels.
    gdk_pixbuf_fill(pixbufs.back().get(), 0x11223380);
    // Without an alpha channel a pixel has three bytes, and the exported one must gain a leading
    // 0xff. One pixel gives exactly four bytes, so no row padding may slip into the data.
    pixbufs.emplace_back(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 1, 1));
    gdk_pixbuf_fill(pixbufs.back().get(), 0x445566ff);
    // Sinking a floating variant makes this test its owner, which the unref at the end relies on.
    GVariant* v = g_variant_ref_sink(pixmapsVariant(pixbufs));
    gchar* printed = g_variant_print(v, FALSE);
    EXPECT_STREQ(printed,
                 "[(2, 1, [0x80, 0x11, 0x22, 0x33, 0x80, 0x11, 0x22, 0x33]), (1, 1, [0xff, 0x44, 0x55, 0x66])]");
    g_free(printed);
    g_variant_unref(v);
}

TEST(IconPixels, GlyphIsDrawnAtEveryExportedSize) {
    // U+FE0E asks for the text form of the cup instead of the colour emoji.
    for (const char* glyph : {"\u2615\uFE0E", "\u25CB"})
        for (int side : exportedIconSizes()) {
            Pixbuf p = renderGlyph(glyph, side);
            ASSERT_TRUE(p);
            EXPECT_EQ(gdk_pixbuf_get_width(p.get()), side);
            // Counts pixels whose alpha is above 128, at four bytes a pixel. More than `side` of
            // them are needed, so at 22 pixels a blank image or a few stray dots out of 484 would
            // fail.
            int inked = 0;
            const guint8* px = gdk_pixbuf_read_pixels(p.get());
            for (int i = 0; i < side * side; ++i)
                inked += px[(i / side) * gdk_pixbuf_get_rowstride(p.get()) + (i % side) * 4 + 3] > 128;
            EXPECT_GT(inked, side) << glyph << " at " << side;
        }
    EXPECT_FALSE(renderGlyph("", 22));
}

// ---- the icons as drawn ----

double luminance(double r, double g, double b) {
    // Undoes the sRGB curve, since contrast is a ratio of linear light. The weights below add up
    // to 1, so white gives 1 and black 0.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// Both shares are fractions from 0 to 1 of the solid pixels, not of the whole square, and stay 0
// when nothing is solid. Hue is not looked at: a strong blue counts as warm too.
struct Looks {
    double contrasting = 0;  // share of the icon's pixels that stand at least 3:1 from the panel
    double warm = 0;         // share of clearly coloured pixels
};

// Lays the icon over a panel colour given as 0xRRGGBB, without alpha, and measures the result. The
// pixel offsets assume four bytes a pixel, so the file must have an alpha channel.
Looks onPanel(const std::string& path, guint32 panel) {
    Pixbuf p(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
    EXPECT_TRUE(p) << path;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing file is recorded
    // as a failure and yields empty shares.
    if (!p) return {};
    const double pr = (panel >> 16 & 0xff) / 255.0, pg = (panel >> 8 & 0xff) / 255.0, pb = (panel & 0xff) / 255.0;
    const double panelL = luminance(pr, pg, pb);
    int solid = 0, contrasting = 0, warm = 0;
    const int w = gdk_pixbuf_get_width(p.get()), h = gdk_pixbuf_get_height(p.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guint8* px = gdk_pixbuf_read_pixels(p.get()) + y * gdk_pixbuf_get_rowstride(p.get()) + x * 4;
            const double a = px[3] / 255.0;
            // Pixels less than half opaque, such as soft edges and the empty surround, count
            // neither as solid nor towards a share.
            if (a < 0.5) continue;
            ++solid;
            const double r = px[0] / 255.0 * a + pr * (1 - a), g = px[1] / 255.0 * a + pg * (1 - a),
                         b = px[2] / 255.0 * a + pb * (1 - a);
            const double l = luminance(r, g, b);
            // The lighter of the two goes on top, so the test works for light and dark panels
            // alike. Black on white gives 1.05 / 0.05 = 21; on white a pixel passes up to a
            // luminance of 0.30.
            if ((std::max(l, panelL) + 0.05) / (std::min(l, panelL) + 0.05) >= 3.0) ++contrasting;
            // Saturation is taken from the icon's own colour before blending, so a tinted panel
            // cannot make a grey pixel count. For 200, 120, 100 it is (200 - 100) / 200 = 0.5,
            // which counts. Black is left out to avoid dividing by zero.
            const double hi = std::max({px[0], px[1], px[2]}), lo = std::min({px[0], px[1], px[2]});
            if (hi > 0 && (hi - lo) / hi > 0.4) ++warm;
        }
    return {solid ? double(contrasting) / solid : 0, solid ? double(warm) / solid : 0};
}

TEST(StatusIcons, IdleIconReadsOnLightAndDarkPanelsAndStaysOff) {
    struct Panel {
        const char* name;
        guint32 colour;
    };
    const Panel panels[] = {{"white", 0xffffff},     {"Adwaita light", 0xf6f5f4}, {"Breeze light", 0xeff0f1},
                            {"grey tray", 0xd8d8d8}, {"Breeze dark", 0x31363b},   {"dark grey", 0x2b2b2b},
                            {"black", 0x000000}};
    for (const char* file : {"menubar_empty.png", "menubar_empty@2x.png"})
        for (const auto& panel : panels) {
            const Looks idle = onPanel(std::string(ZB_RESOURCE_DIR) + "/" + file, panel.colour);
            // The same file has to pass on each panel, so a drawing in black alone would score 0
            // on the black one.
            EXPECT_GE(idle.contrasting, 0.3) << file << " on " << panel.name;
            // Exactly zero: a single solid pixel with clear colour fails this.
            EXPECT_EQ(idle.warm, 0.0) << file << ": no colour, nothing that reads as on";
        }
    EXPECT_GT(onPanel(std::string(ZB_RESOURCE_DIR) + "/menubar.png", 0xffffff).warm, 0.5) << "the on cup is warm";
}

}  // namespace
}  // namespace platform::gtk
