// What a host that draws the menu itself is given: labels, hints as entries of their own,
// shortcuts, enabled flags, check marks, and the tooltip's words.
#include <gtest/gtest.h>
#include <libdbusmenu-glib/menuitem.h>

#include <string>
#include <vector>

#include "platform/linux/exported_text.h"
#include "platform/linux/key_equivalent.h"
#include "platform/linux/menu_export.h"
#include "platform/responder.h"

namespace platform::gtk {
namespace {

// U+200F is the invisible right-to-left mark. Expected labels are built by putting it in front of
// the plain words, so a comparison fails when the mark is missing or doubled, though both would
// look the same on screen.
const std::string kRlm = "\u200F";

// Title and hint share one right-to-left paragraph style and differ in font size, and the hint
// alone gets the secondary colour. The hint is joined with a line break: "A" and "B" give "A\nB".
// Without a hint there is no break at all, while an empty hint still leaves a trailing one, and
// the table below relies on that difference.
AttributedString twoLines(const std::string& title, const std::optional<std::string>& hint) {
    auto p = ParagraphStyle::create();
    p->setAlignment(TextAlignment::Right);
    p->setBaseWritingDirection(WritingDirection::RightToLeft);
    AttributedString s(title, TextAttributes{Font::menuFontOfSize(0), std::nullopt, p});
    if (hint)
        s.appendAttributedString(
            AttributedString("\n" + *hint, TextAttributes{Font::menuFontOfSize(11), Color::SecondaryLabel, p}));
    return s;
}

// The plain title holds the title alone; the hint exists only in the attributed title. A label
// that shows the hint therefore cannot have come from the plain title.
std::shared_ptr<MenuItem> styled(const std::string& title, const std::optional<std::string>& hint) {
    auto item = MenuItem::create(title, "toggle", "");
    item->setAttributedTitle(twoLines(title, hint));
    return item;
}

TEST(ExportedLabel, HintsBecomeEntriesOfTheirOwn) {
    struct Case {
        const char* name;
        std::shared_ptr<MenuItem> item;
        // The direction of the menu, passed beside the item. It is kept apart from the paragraph's
        // own direction so that a right-to-left paragraph in a left-to-right menu can be tested
        // too.
        bool rightToLeft;
        // The label first, then the hint; nullopt means that no hint entry may be exported.
        ExportedLabel expected;
    };
    // The plain title is empty, so the expected words can only come from the attributed title. It
    // carries no paragraph style, so nothing in it asks for right to left.
    auto ltrParagraph = MenuItem::create("", "", "");
    ltrParagraph->setAttributedTitle(AttributedString("Stay up\nthe screen stays on", {}));
    // Only the first line break separates label from hint: a title followed by "\nx\ny" gives the
    // hint "x y". In "a_b" the underscore is doubled because a dbusmenu label takes a single one
    // as the sign for an access key and shows a pair as one underscore.
    const Case cases[] = {
        {"hints on: the second line is the hint",
         styled("اسهر", "ستبقى الشاشة مفتوحة"),
         true,
         {kRlm + "اسهر", kRlm + "ستبقى الشاشة مفتوحة"}},
        {"hints off: one line, no hint", styled("اسهر", std::nullopt), true, {kRlm + "اسهر", std::nullopt}},
        {"the countdown with its hint",
         styled("لن أنام إلا بعد 14:59", "ستبقى"),
         true,
         {kRlm + "لن أنام إلا بعد 14:59", kRlm + "ستبقى"}},
        {"the countdown, hints off",
         styled("لن أنام إلا بعد 0:00", std::nullopt),
         true,
         {kRlm + "لن أنام إلا بعد 0:00", std::nullopt}},
        {"an empty subtitle gives no empty hint entry", styled("اسهر", ""), true, {kRlm + "اسهر", std::nullopt}},
        {"further line breaks join the hint with spaces",
         styled("اسهر", "سطر\nآخر"),
         true,
         {kRlm + "اسهر", kRlm + "سطر آخر"}},
        {"a plain title with an emoji at its end",
         MenuItem::create("النوم 🐺", "", ""),
         true,
         {kRlm + "النوم 🐺", std::nullopt}},
        {"a right-to-left paragraph is marked in any menu",
         styled("واصِل", std::nullopt),
         false,
         {kRlm + "واصِل", std::nullopt}},
        {"left to right stays unmarked", ltrParagraph, false, {"Stay up", "the screen stays on"}},
        {"a mark already there is not doubled",
         MenuItem::create(kRlm + "أغلق", "", ""),
         true,
         {kRlm + "أغلق", std::nullopt}},
        {"underscores are no mnemonics", MenuItem::create("a_b", "", ""), false, {"a__b", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(exportedLabel(*c.item, c.rightToLeft), c.expected) << c.name;
}

// An upper-case letter is exported as its lower-case key with Shift added, so "Q" and "q" differ
// by the modifier and not by the key name.
TEST(ExportedLabel, KeyEquivalentsBecomeControlShortcuts) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(exportedShortcut("t"), (Keys{"Control", "t"}));
    EXPECT_EQ(exportedShortcut("q"), (Keys{"Control", "q"}));
    EXPECT_EQ(exportedShortcut("Q"), (Keys{"Control", "Shift", "q"}));
    // Text that is no usable key must give an empty list, not a bare "Control". The cases are no
    // text, two characters, a space, a control character, and a lone 0xFF byte, which is not valid
    // UTF-8.
    for (const char* none : {"", "tq", " ", "\n", "\xff"}) EXPECT_TRUE(exportedShortcut(none).empty()) << none;
}

// Our own menu binds the same keys the host is given: one parser for both.
TEST(KeyEquivalent, OnePrintableCharacterWithShiftForUpperCase) {
    struct Case {
        const char* text;
        // A Unicode code point, not a byte: the two UTF-8 bytes of the Arabic letter below must
        // come back as the single value 0x0639.
        gunichar key;  // 0: no key equivalent
        bool shift;
    };
    const Case cases[] = {
        {"t", 't', false}, {"T", 't', true},   {"\u0639", 0x0639, false},  // an Arabic letter has no case
        {"", 0, false},    {"tq", 0, false},   {" ", 0, false},
        {"\t", 0, false},  {"\x7f", 0, false}, {"\xff", 0, false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseKeyEquivalent(c.text);
        // An empty result is read as key 0 without Shift, so rows with and without a key go
        // through the same two checks.
        EXPECT_EQ(parsed ? parsed->key : 0, c.key) << c.text;
        EXPECT_EQ(parsed && parsed->shift, c.shift) << c.text;
    }
}

// The tooltip is expected to hold one line for each of the two switches, with the box sign after
// the right-to-left mark and no line break at the end. The header, the separator and the hints
// entry must not appear.
TEST(ExportedLabel, TooltipGivesTheState) {
    auto menu = Menu::create();
    menu->setUserInterfaceLayoutDirection(LayoutDirection::RightToLeft);
    auto header = MenuItem::create("النوم", "", "");
    auto keepAwake = styled("اسهر", "ستبقى");
    auto lid = styled("واصِل", "حتى");
    auto hints = MenuItem::create("أظهر", "toggleHints", "");
    // This entry is ticked and visible, yet its title is in none of the texts expected below:
    // being On is not enough to be listed.
    hints->setState(ControlState::On);
    for (const auto& item : {header, keepAwake, MenuItem::separatorItem(), lid, hints}) menu->addItem(item);
    keepAwake->setState(ControlState::Off);
    lid->setState(ControlState::Off);
    EXPECT_EQ(tooltipText(*menu), kRlm + "☐ اسهر\n" + kRlm + "☐ واصِل") << "off";
    keepAwake->setState(ControlState::On);
    EXPECT_EQ(tooltipText(*menu), kRlm + "☑ اسهر\n" + kRlm + "☐ واصِل") << "on";
    // Only the attributed title changes here. The expected line keeps the words the item was
    // created with, so a running countdown does not alter the tooltip.
    keepAwake->setAttributedTitle(twoLines("لن أنام إلا بعد 9:05", std::nullopt));
    EXPECT_EQ(tooltipText(*menu), kRlm + "☑ اسهر\n" + kRlm + "☐ واصِل") << "a countdown: the state, not the count";
    // Hiding the second switch must take away its line and the line break before it.
    lid->setHidden(true);
    EXPECT_EQ(tooltipText(*menu), kRlm + "☑ اسهر") << "hidden entries say nothing";
    EXPECT_EQ(tooltipText(*Menu::create()), "");
}

// ---- the exported tree ----

class Recorder : public Responder {
public:
    // Agreeing to any selector means that an action missing from the record was not sent, rather
    // than turned down here.
    bool respondsToSelector(std::string_view) const override { return true; }
    // The view is copied into a string of its own, because the characters it points to need not
    // outlive the call. Nothing else happens, so an action never changes an item's state in these
    // tests.
    void performSelector(std::string_view selector, const std::shared_ptr<MenuItem>&) override {
        sent.emplace_back(selector);
    }
    // Selectors in the order they arrived. The items of the fixture share one recorder, so the
    // last element belongs to the latest click.
    std::vector<std::string> sent;
};

// A copy of what a host could read from one entry at one moment. Later changes to the tree do not
// reach it, so a test has to call children() again after a change.
struct Exported {
    std::string label;
    bool enabled, visible;
    // Otherwise the dbusmenu toggle state, 0 for unchecked and 1 for checked. The value -2 lies
    // outside the states dbusmenu defines, so an entry without a check mark cannot be mistaken for
    // an unchecked one.
    int toggle;  // -2: no check mark
    // The shortcut variant as printed text, such as [['Control', 't']]; empty when the entry has
    // none.
    std::string shortcut;
};

// Reads one level only; for a submenu, call it again with the entry that holds it. The list
// belongs to the parent item and must not be freed here.
std::vector<Exported> children(DbusmenuMenuitem* parent) {
    std::vector<Exported> out;
    for (GList* l = dbusmenu_menuitem_get_children(parent); l; l = l->next) {
        auto* item = DBUSMENU_MENUITEM(l->data);
        Exported e{};
        if (const char* label = dbusmenu_menuitem_property_get(item, DBUSMENU_MENUITEM_PROP_LABEL)) e.label = label;
        // The type property is taken as the sign of a separator, and "--" replaces whatever label
        // was read before.
        if (dbusmenu_menuitem_property_exist(item, DBUSMENU_MENUITEM_PROP_TYPE)) e.label = "--";
        // When enabled or visible was not set on an item, the library answers with its default,
        // which is true for both.
        e.enabled = dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED);
        e.visible = dbusmenu_menuitem_property_get_bool(item, DBUSMENU_MENUITEM_PROP_VISIBLE);
        // Existence is asked first, since reading the state of an entry without a check mark would
        // still give a number.
        e.toggle = dbusmenu_menuitem_property_exist(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE)
                       ? dbusmenu_menuitem_property_get_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE)
                       : -2;
        // The variant is borrowed from the item and is not released here, whereas the printed
        // string is newly allocated and has to be freed. FALSE leaves type annotations out of the
        // text, which the expected strings rely on.
        if (GVariant* keys = dbusmenu_menuitem_property_get_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT)) {
            gchar* printed = g_variant_print(keys, FALSE);
            e.shortcut = printed;
            g_free(printed);
        }
        out.push_back(e);
    }
    return out;
}

// Six model items become seven exported entries: 0 header, 1 keepAwake, 2 its hint, 3 separator, 4
// the duration submenu, 5 credit, 6 quit. Without the hint, the entries after keepAwake move up by
// one, so the submenu is then at 3.
class ExportedMenu : public ::testing::Test {
protected:
    void SetUp() override {
        menu = Menu::create();
        menu->setUserInterfaceLayoutDirection(LayoutDirection::RightToLeft);
        auto header = MenuItem::create("رأس", "", "");
        header->setEnabled(false);
        keepAwake = MenuItem::create("اسهر", "toggle", "t");
        keepAwake->setTarget(target);
        keepAwake->setAttributedTitle(twoLines("اسهر", "تلميح"));
        auto presets = Menu::create();
        presets->setUserInterfaceLayoutDirection(LayoutDirection::RightToLeft);
        auto quarter = MenuItem::create("ربع", "startTimed:", "");
        quarter->setTarget(target);
        presets->addItem(quarter);
        auto duration = MenuItem::create("نم بعد", "", "");
        duration->setSubmenu(presets);
        credit = MenuItem::create("شكر", "", "");
        credit->setEnabled(false);
        quit = MenuItem::create("أغلق", "quitApp", "q");
        quit->setTarget(target);
        // The one item with this flag, and the one expected to stay enabled during a wait.
        quit->setChoosableDuringWait(true);
        for (const auto& item : {header, keepAwake, MenuItem::separatorItem(), duration, credit, quit})
            menu->addItem(item);
        keepAwake->setState(ControlState::Off);
        // Shown last, when titles, states and the submenu are in place. Changes a test makes after
        // this are reported through itemChanged().
        exported.show(menu);
    }
    // The index counts exported entries, hints and separators included, not model items. The list
    // is fetched anew on each call, so the result fits the tree as it is now.
    DbusmenuMenuitem* child(int index) {
        return DBUSMENU_MENUITEM(g_list_nth_data(dbusmenu_menuitem_get_children(exported.root()), index));
    }

    std::shared_ptr<Recorder> target = std::make_shared<Recorder>();
    std::shared_ptr<Menu> menu;
    std::shared_ptr<MenuItem> keepAwake, credit, quit;
    // Declared last, so it is destroyed first, while the menu, its items and the target still
    // exist. Tests that make a second export give it another object path, because this one stays
    // alive beside it.
    MenuExport exported{"/test/Menu"};
};

TEST_F(ExportedMenu, LayoutFollowsTheModel) {
    auto top = children(exported.root());
    // A fatal check, because the lines below index up to 6.
    ASSERT_EQ(top.size(), 7u);
    EXPECT_EQ(top[0].label, kRlm + "رأس");
    EXPECT_FALSE(top[0].enabled);
    EXPECT_EQ(top[1].label, kRlm + "اسهر");
    EXPECT_TRUE(top[1].enabled);
    EXPECT_EQ(top[1].toggle, 0);
    EXPECT_EQ(top[1].shortcut, "[['Control', 't']]");
    EXPECT_EQ(top[2].label, kRlm + "تلميح") << "the hint right below its entry";
    EXPECT_FALSE(top[2].enabled) << "dimmed by every host";
    EXPECT_EQ(top[2].toggle, -2);
    EXPECT_EQ(top[3].label, "--");
    EXPECT_EQ(top[6].shortcut, "[['Control', 'q']]");
    // Entry 4 is the duration item, one place later than in the model because of the hint. The
    // label inside also carries the mark, as the submenu has its own layout direction set.
    auto sub = children(child(4));
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0].label, kRlm + "ربع");
    // This property tells a dbusmenu host to draw the children as a submenu.
    EXPECT_STREQ(dbusmenu_menuitem_property_get(child(4), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY), "submenu");
}

// Changes to the model are followed by itemChanged() and then a fresh reading: first a tick and a
// title without a hint, then the hint again together with a hidden entry.
TEST_F(ExportedMenu, ChangesReachTheExport) {
    keepAwake->setState(ControlState::On);
    keepAwake->setAttributedTitle(twoLines("لن أنام إلا بعد 1:01", std::nullopt));
    exported.itemChanged(keepAwake);
    auto top = children(exported.root());
    ASSERT_EQ(top.size(), 6u) << "hints off removes the hint entry";
    EXPECT_EQ(top[1].label, kRlm + "لن أنام إلا بعد 1:01");
    EXPECT_EQ(top[1].toggle, 1);

    keepAwake->setAttributedTitle(twoLines("اسهر", "تلميح"));
    // Hiding differs from losing a hint: the entry stays in the tree with visible set to false, so
    // the count below is still seven and credit is still at 5.
    credit->setHidden(true);
    exported.itemChanged(keepAwake);
    exported.itemChanged(credit);
    top = children(exported.root());
    ASSERT_EQ(top.size(), 7u) << "hints on brings it back";
    EXPECT_EQ(top[2].label, kRlm + "تلميح");
    EXPECT_FALSE(top[5].visible) << "a hidden entry";
}

TEST_F(ExportedMenu, DuringAWaitOnlyQuitIsUsable) {
    exported.setSensitive(false);
    auto top = children(exported.root());
    // Runs over entries 0 to 5 and stops before the last one, quit, which is checked on its own.
    for (std::size_t i = 0; i + 1 < top.size(); ++i) EXPECT_FALSE(top[i].enabled) << top[i].label;
    EXPECT_TRUE(top.back().enabled);
    EXPECT_FALSE(children(child(4))[0].enabled) << "the submenu too";
    // Ending the wait must bring back the entries' own flags rather than enable everything:
    // keepAwake is usable again, the header is not.
    exported.setSensitive(true);
    top = children(exported.root());
    EXPECT_TRUE(top[1].enabled);
    EXPECT_FALSE(top[0].enabled) << "a disabled entry stays disabled";
}

// The events are handed straight to the items, so no host has to be running. Three clicks must
// give two selectors, in click order, since the one on the hint sends nothing.
TEST_F(ExportedMenu, ClicksSendTheEntrysAction) {
    dbusmenu_menuitem_handle_event(child(1), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
    DbusmenuMenuitem* quarter = DBUSMENU_MENUITEM(dbusmenu_menuitem_get_children(child(4))->data);
    dbusmenu_menuitem_handle_event(quarter, DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
    dbusmenu_menuitem_handle_event(child(2), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);  // a hint
    EXPECT_EQ(target->sent, (std::vector<std::string>{"toggle", "startTimed:"}));
}

// A host may tick a check box itself on a click (Qt's importer does): when our state did not
// change, as after a refused password, the host is told the real state all the same.
TEST_F(ExportedMenu, AClickedCheckBoxIsSentItsStateEvenWhenUnchanged) {
    struct Sent {
        std::vector<int> states;
        // The argument order is that of the library's property-changed signal, and a C callback
        // has no object, so the record arrives as the data pointer. Names are compared by content,
        // not by address. A null value is skipped because there is no integer to read from it.
        static void record(DbusmenuMenuitem*, gchar* name, GVariant* value, gpointer data) {
            if (std::string_view(name) == DBUSMENU_MENUITEM_PROP_TOGGLE_STATE && value)
                static_cast<Sent*>(data)->states.push_back(g_variant_get_int32(value));
        }
    };
    struct Case {
        const char* name;
        bool closedBefore;  // the host said its menu closed, as Qt's importer does on a click
    };
    for (const Case c : {Case{"menu open", false}, Case{"menu closed by the click", true}}) {
        SCOPED_TRACE(c.name);
        // Gives /test/ClickedOpen or /test/ClickedClosed, so neither pass uses the path of the
        // fixture's own export.
        MenuExport fresh{std::string("/test/Clicked") + (c.closedBefore ? "Closed" : "Open")};
        fresh.show(menu);
        DbusmenuMenuitem* root = fresh.root();
        auto* entry = DBUSMENU_MENUITEM(g_list_nth_data(dbusmenu_menuitem_get_children(root), 1));
        Sent sent;
        // Connected after show(), so the states set while the tree was built are not recorded and
        // the list starts empty.
        g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_PROPERTY_CHANGED, G_CALLBACK(&Sent::record), &sent);

        fresh.itemChanged(keepAwake);
        EXPECT_TRUE(sent.states.empty()) << "an unchanged entry is not sent without a click";
        dbusmenu_menuitem_handle_event(root, DBUSMENU_MENUITEM_EVENT_OPENED, nullptr, 0);
        // The close comes before the click here, so the click arrives when the export already
        // holds changes back.
        if (c.closedBefore) dbusmenu_menuitem_handle_event(root, DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
        dbusmenu_menuitem_handle_event(entry, DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
        ASSERT_EQ(target->sent.back(), "toggle");
        // The recorder only notes the selector, which plays the part of an action that was
        // refused.
        ASSERT_EQ(keepAwake->state(), ControlState::Off) << "the action changed nothing";
        if (c.closedBefore) {
            EXPECT_TRUE(sent.states.empty()) << "held back while the menu is closed";
            // Opening the menu again has to release the state that was held back.
            dbusmenu_menuitem_handle_event(root, DBUSMENU_MENUITEM_EVENT_OPENED, nullptr, 0);
        }
        ASSERT_FALSE(sent.states.empty()) << "the state went out again";
        // More than one state may have gone out; what counts is that the last one is unchecked and
        // that the entry itself holds the same value.
        EXPECT_EQ(sent.states.back(), DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        EXPECT_EQ(dbusmenu_menuitem_property_get_int(entry, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE),
                  DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
        // The handler keeps a pointer to sent, which is destroyed before fresh is. It has to be
        // disconnected first, or a signal during the teardown could write to a dead object.
        g_signal_handlers_disconnect_by_data(entry, &sent);
    }
}

// A countdown changes an entry every second: a host that says when its menu closes is sent
// changes only while it shows the menu; any other host is sent each change as it comes.
TEST_F(ExportedMenu, ChangesWaitOnlyForAHostThatSaysItsMenuIsClosed) {
    // AboutToShow and ReopensWithAboutToShow send the same message; the second name only makes the
    // table read as a sequence of events.
    enum class Host { Opens, AboutToShow, Closes, ClosesSubmenu, ReopensWithAboutToShow, MenuRebuilt };
    struct Case {
        const char* name;
        std::vector<Host> before;  // what the host did before the change
        bool sentAtOnce;
    };
    // What decides is whether the last word about the main menu was that it closed. Opens then
    // Closes holds a change back, while a closed submenu does not. Making the menu anew forgets an
    // earlier close, but a close that comes after it counts again.
    const Case cases[] = {
        {"no word from any host", {}, true},
        {"a host that only says it is about to show the menu", {Host::AboutToShow, Host::AboutToShow}, true},
        {"a host that opened the menu and has not closed it", {Host::Opens}, true},
        {"a host that closed the menu", {Host::AboutToShow, Host::Opens, Host::Closes}, false},
        {"a submenu closed, the menu still open", {Host::Opens, Host::ClosesSubmenu}, true},
        {"closed, then about to show it again", {Host::Opens, Host::Closes, Host::ReopensWithAboutToShow}, true},
        {"the menu made anew while open, then closed",
         {Host::Opens, Host::MenuRebuilt, Host::Opens, Host::Closes},
         false},
        {"the menu made anew after the host closed it", {Host::Opens, Host::Closes, Host::MenuRebuilt}, true},
    };
    int count = 0;
    for (const auto& c : cases) {
        // The items are shared by all rows and an earlier row leaves a countdown without a hint.
        // Title and hint are put back before show(), or the submenu would not be at index 4.
        keepAwake->setAttributedTitle(twoLines("اسهر", "تلميح"));
        MenuExport fresh{"/test/Menu" + std::to_string(count)};
        fresh.show(menu);
        // Looked up on each use instead of being kept, since the menu can be made anew between two
        // events.
        auto root = [&] { return fresh.root(); };
        auto entry = [&](int index) {
            return DBUSMENU_MENUITEM(g_list_nth_data(dbusmenu_menuitem_get_children(root()), index));
        };
        // Index 4 holds only while the hint entry is there, which is so during the events before
        // the change.
        auto submenu = [&] { return entry(4); };
        for (Host h : c.before) {
            switch (h) {
                case Host::Opens:
                    dbusmenu_menuitem_handle_event(root(), DBUSMENU_MENUITEM_EVENT_OPENED, nullptr, 0);
                    dbusmenu_menuitem_handle_event(submenu(), DBUSMENU_MENUITEM_EVENT_OPENED, nullptr, 0);
                    break;
                case Host::AboutToShow:
                case Host::ReopensWithAboutToShow:
                    dbusmenu_menuitem_send_about_to_show(root(), nullptr, nullptr);
                    break;
                case Host::Closes:
                    // The submenu closes before the menu that holds it, the reverse of the opening
                    // order.
                    dbusmenu_menuitem_handle_event(submenu(), DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
                    dbusmenu_menuitem_handle_event(root(), DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
                    break;
                case Host::ClosesSubmenu:
                    dbusmenu_menuitem_handle_event(submenu(), DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
                    break;
                case Host::MenuRebuilt:
                    // A null item reports a change of the menu as a whole instead of one entry.
                    fresh.itemChanged(nullptr);
                    break;
            }
        }
        // The row number makes the text differ from row to row: 1:00 for the first, 1:01 for the
        // second. It is raised only here, after the object path above has used the same number.
        const std::string count1 = "لن أنام إلا بعد 1:0" + std::to_string(count++);
        keepAwake->setAttributedTitle(twoLines(count1, std::nullopt));
        fresh.itemChanged(keepAwake);
        const std::string sent = children(root())[1].label;
        // Rows that are sent at once end here; the rest of the loop is about changes held back and
        // their release.
        if (c.sentAtOnce) {
            EXPECT_EQ(sent, kRlm + count1) << c.name;
            continue;
        }
        EXPECT_EQ(sent, kRlm + "اسهر") << c.name << ": held back";
        // Shown again, by either word: everything held back is sent before the host reads it.
        dbusmenu_menuitem_send_about_to_show(root(), nullptr, nullptr);
        EXPECT_EQ(children(root())[1].label, kRlm + count1) << c.name << ": sent when the host shows the menu";
        // A second round, released by the opened event instead of about-to-show. The hint returns
        // in it, so the tree must grow from six entries to seven, not just change a label.
        dbusmenu_menuitem_handle_event(root(), DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
        keepAwake->setAttributedTitle(twoLines("اسهر", "تلميح"));
        fresh.itemChanged(keepAwake);
        dbusmenu_menuitem_handle_event(root(), DBUSMENU_MENUITEM_EVENT_OPENED, nullptr, 0);
        auto top = children(root());
        ASSERT_EQ(top.size(), 7u) << c.name << ": the hint entry held back too";
        EXPECT_EQ(top[2].label, kRlm + "تلميح") << c.name;
        // A click reaches the entry's action whatever the host said before.
        dbusmenu_menuitem_handle_event(root(), DBUSMENU_MENUITEM_EVENT_CLOSED, nullptr, 0);
        // Entry 1 stands before the hint, so its index is the same with or without one.
        dbusmenu_menuitem_handle_event(entry(1), DBUSMENU_MENUITEM_EVENT_ACTIVATED, nullptr, 0);
        EXPECT_EQ(target->sent.back(), "toggle") << c.name;
    }
}

}  // namespace
}  // namespace platform::gtk
