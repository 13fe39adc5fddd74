#include "platform/linux/icon_renderings.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/linux/small_file.h"

namespace platform::gtk {
namespace {

using xdg::FileStamp;
using xdg::readSmallFile;
using xdg::SmallFile;

// A rendering of the largest exported size is a few kilobytes.
constexpr std::size_t kRenderingLimit = 1024 * 1024;

std::string checksum(const std::string& text) {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.c_str(), static_cast<gssize>(text.size()));
    std::string out(sum, 16);
    g_free(sum);
    return out;
}

std::string stampText(const FileStamp& s) {
    return std::to_string(s.device) + ':' + std::to_string(s.inode) + ':' + std::to_string(s.size) + ':' +
           std::to_string(s.modifiedNs) + ':' + std::to_string(s.changedNs);
}

Pixbuf withAlpha(GdkPixbuf* pixbuf) {
    if (!pixbuf) return nullptr;
    if (gdk_pixbuf_get_has_alpha(pixbuf)) return Pixbuf(pixbuf);
    Pixbuf out(gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0));
    g_object_unref(pixbuf);
    return out;
}

// Read without blocking and bounded, as any file of the user's: the folder is theirs.
Pixbuf readRendering(const std::string& path, int side) {
    const SmallFile file = readSmallFile(path, kRenderingLimit);
    if (file.state != SmallFile::State::Read) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    const bool written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(file.bytes.data()), file.bytes.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) g_object_ref(pixbuf);
    g_object_unref(loader);
    if (pixbuf && (gdk_pixbuf_get_width(pixbuf) != side || gdk_pixbuf_get_height(pixbuf) != side)) {
        g_object_unref(pixbuf);
        return nullptr;
    }
    return withAlpha(pixbuf);
}

// Kept for later starts; renderings of earlier versions of the same drawing go. Failing
// to keep it only costs a rendering next time.
void keepRendering(const std::string& folder, const std::string& prefix, const std::string& name, GdkPixbuf* pixbuf) {
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return;
    gchar* png = nullptr;
    gsize length = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &png, &length, "png", nullptr, nullptr)) return;
    g_file_set_contents((folder + "/" + name).c_str(), png, static_cast<gssize>(length), nullptr);
    g_free(png);
    if (GDir* dir = g_dir_open(folder.c_str(), 0, nullptr)) {
        const std::string current = name.substr(0, name.rfind('-') + 1);
        while (const gchar* entry = g_dir_read_name(dir)) {
            const std::string other = entry;
            if (other.starts_with(prefix) && !other.starts_with(current)) g_unlink((folder + "/" + other).c_str());
        }
        g_dir_close(dir);
    }
}

}  // namespace

Pixbuf IconRenderings::render(const std::string& svg, int side) const {
    if (side <= 0) return nullptr;
    const auto stamp = xdg::fileStamp(svg);
    // A drawing that may still change is drawn each time, and none of it is kept.
    if (!stamp || !xdg::settled(*stamp) || folder_.empty())
        return withAlpha(gdk_pixbuf_new_from_file_at_scale(svg.c_str(), side, side, TRUE, nullptr));
    // <drawing>-<its version>-<side>.png
    const std::string prefix = checksum(svg) + "-";
    const std::string name = prefix + checksum(stampText(*stamp)) + "-" + std::to_string(side) + ".png";
    if (Pixbuf kept = readRendering(folder_ + "/" + name, side)) return kept;
    Pixbuf drawn = withAlpha(gdk_pixbuf_new_from_file_at_scale(svg.c_str(), side, side, TRUE, nullptr));
    if (drawn && gdk_pixbuf_get_width(drawn.get()) == side && gdk_pixbuf_get_height(drawn.get()) == side)
        keepRendering(folder_, prefix, name, drawn.get());
    return drawn;
}

std::string IconRenderings::defaultFolder() {
    gchar* folder = g_build_filename(g_get_user_cache_dir(), "zanbaruq", "icons", nullptr);
    std::string out(folder);
    g_free(folder);
    return out;
}

}  // namespace platform::gtk
