// Which surfaces show the status item as hosts come and go, what a surface that comes late
// is told, and when the picture counts as new.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/status_picture.h"
#include "platform/linux/surface_switch.h"

namespace platform::gtk {
namespace {

// What one surface heard, kept by the test: the switch owns the surface itself.
struct Heard {
    // In order of arrival, so the tests compare sequence as well as content.
    std::vector<std::string> notices;
    bool alive = false;
    bool shown = false;
    int size = 0;
};

// Writes what it is told into a record the test owns, so the record can still be read after the
// switch has destroyed the surface.
class FakeSurface final : public StatusSurface {
public:
    explicit FakeSurface(Heard& heard) : heard_(heard) {
        // Starts the record afresh. A second tray therefore does not inherit the notices, shown
        // flag or size of the first, and values a test sets by hand must be set after the surface
        // is made.
        heard_ = Heard{};
        heard_.alive = true;
    }
    // Clears only the flag; notices, shown and size keep their last values.
    ~FakeSurface() override { heard_.alive = false; }
    void showPicture(const StatusPicture& picture) override { note("picture " + std::to_string(picture.number())); }
    void menuReplaced(const std::shared_ptr<Menu>& menu) override { note(menu ? "menu" : "no menu"); }
    void menuChanged(const std::shared_ptr<MenuItem>& entry) override { note("entry " + entry->title()); }
    void setSensitive(bool sensitive) override { note(sensitive ? "sensitive" : "insensitive"); }
    void toolTipChanged() override { note("tooltip"); }
    bool shown() const override { return heard_.shown; }
    int size() const override { return heard_.size; }

private:
    void note(std::string what) { heard_.notices.push_back(std::move(what)); }
    // The destructor writes through this reference, so the record must outlive the surface.
    Heard& heard_;
};

using Notices = std::vector<std::string>;

// The order of members matters: the records and flags come before the switch, so they exist when
// the host's surface is built and are still there when the switch destroys its surfaces. The
// factory captures `this`, so a fixture must stay where it was made.
struct Fixture {
    Heard host, tray;
    int traysMade = 0;
    bool trayPossible = true;
    SurfaceSwitch surfaces{std::make_unique<FakeSurface>(host), [this]() -> std::unique_ptr<StatusSurface> {
                               // A null surface is how the factory says that no tray can be had.
                               // It is asked at the time of need, so a test may change the flag
                               // after construction.
                               if (!trayPossible) return nullptr;
                               ++traysMade;
                               return std::make_unique<FakeSurface>(tray);
                           }};
};

TEST(SurfaceSwitch, TheTrayIsThereOnlyWhileNoHostHasTheItem) {
    Fixture f;
    auto entry = MenuItem::create("entry", "", "");
    f.surfaces.menuChanged(entry);
    EXPECT_FALSE(f.tray.alive) << "no tray before the first answer about a host";

    f.surfaces.hostChanged(false);
    ASSERT_TRUE(f.tray.alive);
    // The host's record already holds the entry sent before the first answer. Clearing both lets
    // the next comparison be exact.
    f.host.notices.clear();
    f.tray.notices.clear();
    f.surfaces.menuChanged(entry);
    f.surfaces.toolTipChanged();
    EXPECT_EQ(f.host.notices, (Notices{"entry entry", "tooltip"})) << "the host's item hears everything";
    EXPECT_EQ(f.tray.notices, (Notices{"entry entry", "tooltip"}));

    f.surfaces.hostChanged(false);
    EXPECT_EQ(f.traysMade, 1) << "no second tray for a second 'no host'";

    f.surfaces.hostChanged(true);
    EXPECT_FALSE(f.tray.alive) << "a host came: the tray icon goes";
    f.surfaces.setSensitive(false);
    EXPECT_EQ(f.host.notices.back(), "insensitive");

    f.surfaces.hostChanged(false);
    EXPECT_TRUE(f.tray.alive) << "the host went again: a new tray icon";
    EXPECT_EQ(f.traysMade, 2);
}

TEST(SurfaceSwitch, ATrayThatComesLaterIsToldWhatIsShown) {
    Fixture f;
    StatusPicture picture;
    StatusBarButton button;
    button.setTitle("٣");
    picture.update(button, kDefaultThickness);
    f.surfaces.showPicture(picture);
    f.surfaces.menuReplaced(Menu::create());
    f.surfaces.setSensitive(false);

    f.surfaces.hostChanged(false);
    // The switch has kept what was said before the tray existed and repeats it in this order:
    // sensitivity, menu, picture. The number 1 shows that it is the same picture, not a new one.
    EXPECT_EQ(f.tray.notices, (Notices{"insensitive", "menu", "picture 1"}));

    // Told again without a tray being made: it redraws only if what it shows is out of date.
    f.tray.notices.clear();
    f.surfaces.hostChanged(false);
    // Sensitivity and menu are not repeated to a tray that already has them.
    EXPECT_EQ(f.tray.notices, (Notices{"picture 1"}));
}

TEST(SurfaceSwitch, WhereNoTrayCanBeTheItemWaitsForAHost) {
    Fixture f;
    f.trayPossible = false;
    f.surfaces.hostChanged(false);
    EXPECT_FALSE(f.surfaces.hasFallback());
    EXPECT_FALSE(f.surfaces.shown());
    f.surfaces.toolTipChanged();
    // The whole list is compared, so this also shows that the answer about the host sent nothing
    // to the host's own item.
    EXPECT_EQ(f.host.notices, (Notices{"tooltip"}));

    // The switch passes on what the host's surface says of itself; the test plays the host by
    // setting the flag before the answer arrives.
    f.host.shown = true;
    f.surfaces.hostChanged(true);
    EXPECT_TRUE(f.surfaces.shown());
}

TEST(SurfaceSwitch, ShownAndSizeComeFromWhicheverShows) {
    Fixture f;
    f.surfaces.hostChanged(false);
    EXPECT_FALSE(f.surfaces.shown());
    EXPECT_EQ(f.surfaces.size(), 0);
    f.tray.shown = true;
    f.tray.size = 24;
    EXPECT_TRUE(f.surfaces.shown());
    EXPECT_EQ(f.surfaces.size(), 24) << "the tray tells its size";
    f.surfaces.hostChanged(true);
    // The tray's record still says 24 after its surface is gone, so a 0 here cannot have come from
    // it.
    EXPECT_EQ(f.surfaces.size(), 0) << "a host does not";
}

// The refresh hands over the button every second: only a change of what is drawn is a new
// picture, and an image keeps its margin when the bar changes thickness.
TEST(StatusPicture, OnlyADifferentDrawingIsANewPicture) {
    StatusPicture picture;
    EXPECT_TRUE(picture.empty());
    StatusBarButton button;
    button.setTitle("٣");
    picture.update(button, kDefaultThickness);
    // Numbers count up from 1 with each different drawing, so a surface can compare numbers to see
    // whether it is out of date.
    EXPECT_EQ(picture.number(), 1);
    EXPECT_EQ(picture.side(30), 30) << "a glyph fills the bar";

    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 1) << "unchanged";
    button.setTitle("٢");
    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 2) << "another title";
    // Alpha is part of what is drawn, so the number rises though the title stays the same.
    button.setAlphaValue(0.5);
    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 3) << "another alpha";

    // The path leads to no file, yet the image counts as a new picture and has a side: both come
    // without loading pixels.
    auto image = std::make_shared<Image>("/nonexistent/menubar.png", Size{18, 18});
    button.setImage(image);
    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 4) << "an image";
    EXPECT_EQ(picture.side(kDefaultThickness), 18);
    // The margin is what the 18-pixel image leaves free at the default thickness. Eight more
    // pixels of bar go to the image: 18 + 8 = 26.
    EXPECT_EQ(picture.side(kDefaultThickness + 8), 26) << "the margin is kept on a thicker bar";
    button.setTitle("١");
    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 4) << "the title is not drawn while there is an image";

    // The size is not part of what makes a picture new. A surface that looks at the number alone
    // would miss this change, so the side has to be asked for as well.
    image->setSize(Size{20, 20});
    picture.update(button, kDefaultThickness);
    EXPECT_EQ(picture.number(), 4) << "the same files";
    EXPECT_EQ(picture.side(kDefaultThickness), 20) << "yet drawn at the new size";
}

}  // namespace
}  // namespace platform::gtk
