// The status item and its menus on macOS: NSStatusBar, NSStatusItem and its button, NSMenu,
// NSMenuItem, styled titles, NSImage and NSBundle.
//
// The model objects (platform/menu.h, platform/status_bar.h) hold the state; each one shown
// here gets a view that mirrors it into its AppKit object whenever it reports a change. A
// view holds its model weakly and the model holds its view through its observer, so a view
// goes when its model goes, and takes its AppKit object with it.
#import <AppKit/AppKit.h>

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/attributed_string.h"
#include "platform/image.h"
#include "platform/macos/strings.h"
#include "platform/menu.h"
#include "platform/status_bar.h"
#include "platform/wait_state.h"

// The target of every rendered entry that has an action. A choice goes back to the model
// entry, which sends its named action to its own target with itself as sender.
@interface ZBMenuItemTarget : NSObject
- (instancetype)initWithItem:(const std::shared_ptr<platform::MenuItem>&)item;
- (void)chooseItem:(id)sender;
@end

@implementation ZBMenuItemTarget {
    std::weak_ptr<platform::MenuItem> _item;
}

- (instancetype)initWithItem:(const std::shared_ptr<platform::MenuItem>&)item {
    self = [super init];
    if (self) _item = item;
    return self;
}

- (void)chooseItem:(id)sender {
    (void)sender;
    if (auto item = _item.lock()) item->performAction();
}

@end

// Tells the model menu that it is about to open, so that the program can read again what the
// system may have changed meanwhile (the login entry's approval). It implements the one method
// it needs; all of NSMenuDelegate's are optional on a Mac (GNUstep's headers require them all,
// so conformance is stated where the delegate is set).
@interface ZBMenuDelegate : NSObject
- (instancetype)initWithMenu:(const std::shared_ptr<platform::Menu>&)menu;
@end

@implementation ZBMenuDelegate {
    std::weak_ptr<platform::Menu> _menu;
}

- (instancetype)initWithMenu:(const std::shared_ptr<platform::Menu>&)menu {
    self = [super init];
    if (self) _menu = menu;
    return self;
}

- (void)menuNeedsUpdate:(NSMenu*)menu {
    (void)menu;
    if (auto model = _menu.lock()) model->willOpen();
}

@end

namespace platform {
namespace {

// ---- styled text ----

NSTextAlignment nativeAlignment(TextAlignment alignment) {
    switch (alignment) {
        case TextAlignment::Natural:
            return NSTextAlignmentNatural;
        case TextAlignment::Left:
            return NSTextAlignmentLeft;
        case TextAlignment::Center:
            return NSTextAlignmentCenter;
        case TextAlignment::Right:
            return NSTextAlignmentRight;
        case TextAlignment::Justified:
            return NSTextAlignmentJustified;
    }
    return NSTextAlignmentNatural;
}

NSWritingDirection nativeDirection(WritingDirection direction) {
    switch (direction) {
        case WritingDirection::Natural:
            return NSWritingDirectionNatural;
        case WritingDirection::LeftToRight:
            return NSWritingDirectionLeftToRight;
        case WritingDirection::RightToLeft:
            return NSWritingDirectionRightToLeft;
    }
    return NSWritingDirectionNatural;
}

NSColor* nativeColor(Color color) {
    switch (color) {
        case Color::SecondaryLabel:
            return [NSColor secondaryLabelColor];
    }
    return [NSColor secondaryLabelColor];
}

NSParagraphStyle* nativeParagraphStyle(const ParagraphStyle& style) {
    NSMutableParagraphStyle* p = [[NSMutableParagraphStyle alloc] init];
    [p setAlignment:nativeAlignment(style.alignment())];
    [p setBaseWritingDirection:nativeDirection(style.baseWritingDirection())];
    return p;
}

NSAttributedString* nativeAttributedString(const AttributedString& text) {
    NSMutableAttributedString* result = [[NSMutableAttributedString alloc] init];
    // Runs that share one paragraph style in the model share one here too.
    std::map<const ParagraphStyle*, NSParagraphStyle*> styles;
    for (const auto& run : text.runs()) {
        NSMutableDictionary<NSString*, id>* attributes = [NSMutableDictionary dictionary];
        if (run.attributes.font) {
            // Size 0 asks for the standard menu size.
            if (NSFont* font = [NSFont menuFontOfSize:run.attributes.font->pointSize]) {
                [attributes setObject:font forKey:NSFontAttributeName];
            }
        }
        if (run.attributes.foregroundColor) {
            [attributes setObject:nativeColor(*run.attributes.foregroundColor) forKey:NSForegroundColorAttributeName];
        }
        if (const auto& style = run.attributes.paragraphStyle) {
            auto& native = styles[style.get()];
            if (!native) native = nativeParagraphStyle(*style);
            [attributes setObject:native forKey:NSParagraphStyleAttributeName];
        }
        [result appendAttributedString:[[NSAttributedString alloc] initWithString:toNSString(run.text)
                                                                       attributes:attributes]];
    }
    return result;
}

// An entry's represented object, as the number (or text) AppKit entries carry.
id nativeObject(const std::any& value) {
    if (const auto* d = std::any_cast<double>(&value)) return [NSNumber numberWithDouble:*d];
    if (const auto* i = std::any_cast<int>(&value)) return [NSNumber numberWithInt:*i];
    if (const auto* l = std::any_cast<std::int64_t>(&value)) return [NSNumber numberWithLongLong:*l];
    if (const auto* b = std::any_cast<bool>(&value)) return [NSNumber numberWithBool:*b];
    if (const auto* s = std::any_cast<std::string>(&value)) return toNSString(*s);
    return nil;
}

// ---- images ----

// The AppKit image decoded from the file travels with the model image, in the deleter of
// its shared pointer, so showing it needs no second read. std::get_deleter finds it only
// on images made by Image::initWithContentsOfFile.
struct NativeImage {
    NSImage* image;
    void operator()(Image* model) const { delete model; }
};

NSImage* nativeImage(const std::shared_ptr<Image>& image) {
    if (!image) return nil;
    NSImage* native = nil;
    if (const auto* holder = std::get_deleter<NativeImage>(image)) native = holder->image;
    if (!native) native = [[NSImage alloc] initWithContentsOfFile:toNSString(image->path())];
    if (!native) return nil;
    [native setSize:NSMakeSize(image->size().width, image->size().height)];
    [native setTemplate:image->isTemplate()];
    return native;
}

// ---- menus ----

class MenuView;
std::shared_ptr<MenuView> showMenu(const std::shared_ptr<Menu>& model);

class MenuItemView {
public:
    explicit MenuItemView(const std::shared_ptr<MenuItem>& model) : model_(model) {
        if (model->isSeparatorItem()) {
            item_ = [NSMenuItem separatorItem];
            return;
        }
        SEL action = model->action().empty() ? NULL : @selector(chooseItem:);
        // A one-letter key equivalent chooses the entry with Command held while the menu is open.
        item_ = [[NSMenuItem alloc] initWithTitle:toNSString(model->title())
                                           action:action
                                    keyEquivalent:toNSString(model->keyEquivalent())];
        if (action) {
            target_ = [[ZBMenuItemTarget alloc] initWithItem:model];
            [item_ setTarget:target_];
        }
    }

    // Compared as owners, so a new model at a dead one's address is not taken for it.
    bool shows(const std::shared_ptr<MenuItem>& model) const { return model_.lock() == model; }
    NSMenuItem* native() const { return item_; }

    // Defined below MenuView, which it needs for submenus.
    void update();

private:
    std::weak_ptr<MenuItem> model_;
    NSMenuItem* item_ = nil;
    // Menu entries hold their target weakly: the view keeps it.
    ZBMenuItemTarget* target_ = nil;
    std::shared_ptr<MenuView> submenuView_;
};

std::shared_ptr<MenuItemView> showMenuItem(const std::shared_ptr<MenuItem>& model) {
    auto view = std::make_shared<MenuItemView>(model);
    view->update();
    model->setObserver([view] { view->update(); });
    return view;
}

class MenuView {
public:
    explicit MenuView(const std::shared_ptr<Menu>& model) : model_(model) {
        menu_ = [[NSMenu alloc] initWithTitle:@""];
        // Enabled or not is the model's say, not AppKit's validation of targets.
        [menu_ setAutoenablesItems:NO];
        // NSMenu holds its delegate weakly: the view keeps it.
        delegate_ = [[ZBMenuDelegate alloc] initWithMenu:model];
        [menu_ setDelegate:(id<NSMenuDelegate>)delegate_];
    }

    NSMenu* native() const { return menu_; }
    bool shows(const std::shared_ptr<Menu>& model) const { return model_.lock() == model; }

    void update() {
        auto model = model_.lock();
        if (!model) return;
        [menu_ setUserInterfaceLayoutDirection:model->userInterfaceLayoutDirection() == LayoutDirection::RightToLeft
                                                   ? NSUserInterfaceLayoutDirectionRightToLeft
                                                   : NSUserInterfaceLayoutDirectionLeftToRight];
        std::vector<std::shared_ptr<MenuItemView>> next;
        next.reserve(model->items().size());
        for (const auto& item : model->items()) {
            auto known =
                std::find_if(items_.begin(), items_.end(), [&](const auto& view) { return view->shows(item); });
            next.push_back(known != items_.end() ? *known : showMenuItem(item));
        }
        if (next == items_) return;
        // Menus are a dozen entries: laying them out afresh is simpler than patching.
        [menu_ removeAllItems];
        for (const auto& view : next) [menu_ addItem:view->native()];
        items_ = std::move(next);
    }

private:
    std::weak_ptr<Menu> model_;
    NSMenu* menu_ = nil;
    ZBMenuDelegate* delegate_ = nil;
    std::vector<std::shared_ptr<MenuItemView>> items_;
};

void MenuItemView::update() {
    auto model = model_.lock();
    if (!model) return;
    [item_ setHidden:model->isHidden()];
    if (model->isSeparatorItem()) return;
    [item_ setEnabled:model->isEnabled()];
    [item_ setState:model->state() == ControlState::On ? NSControlStateValueOn : NSControlStateValueOff];
    if (const auto& title = model->attributedTitle()) [item_ setAttributedTitle:nativeAttributedString(*title)];
    [item_ setRepresentedObject:nativeObject(model->representedObject())];
    const auto& submenu = model->submenu();
    if (submenuView_ ? !submenuView_->shows(submenu) : submenu != nullptr) {
        submenuView_ = submenu ? showMenu(submenu) : nullptr;
        [item_ setSubmenu:submenuView_ ? submenuView_->native() : nil];
    }
}

std::shared_ptr<MenuView> showMenu(const std::shared_ptr<Menu>& model) {
    auto view = std::make_shared<MenuView>(model);
    view->update();
    model->setObserver([view] { view->update(); });
    return view;
}

// ---- the status item ----

class StatusItemView {
public:
    StatusItemView(NSStatusItem* item, const std::shared_ptr<StatusItem>& model) : item_(item), model_(model) {}

    // While the program waits for a tool or its alert, the item takes no clicks: its menu's
    // choices would start a second action inside the first.
    void setWaiting(bool waiting) { [[item_ button] setEnabled:!waiting]; }
    // The bar holds its items until told otherwise.
    ~StatusItemView() { [[NSStatusBar systemStatusBar] removeStatusItem:item_]; }
    StatusItemView(const StatusItemView&) = delete;
    StatusItemView& operator=(const StatusItemView&) = delete;

    // Clicking the item drops down this menu.
    void updateMenu() {
        auto model = model_.lock();
        if (!model || (menuView_ ? menuView_->shows(model->menu()) : !model->menu())) return;
        menuView_ = model->menu() ? showMenu(model->menu()) : nullptr;
        [item_ setMenu:menuView_ ? menuView_->native() : nil];
    }

    void updateButton() {
        auto model = model_.lock();
        if (!model || !model->button()) return;
        const StatusBarButton& button = *model->button();
        NSStatusBarButton* native = [item_ button];
        // The countdown refreshes every second with the same picture: only a change is drawn.
        NSImage* image = nativeImage(button.image());
        const NSSize size = image ? [image size] : NSZeroSize;
        if (image != [native image] || !NSEqualSizes(size, shownSize_)) {
            [native setImage:image];
            shownSize_ = size;
        }
        NSString* title = toNSString(button.title());
        if (![title isEqualToString:[native title]]) [native setTitle:title];
        if (button.alphaValue() != [native alphaValue]) [native setAlphaValue:button.alphaValue()];
    }

private:
    NSStatusItem* item_;
    std::weak_ptr<StatusItem> model_;
    std::shared_ptr<MenuView> menuView_;
    NSSize shownSize_ = NSZeroSize;
};

class MacStatusBar final : public StatusBar {
public:
    std::shared_ptr<StatusItem> statusItemWithLength(double length) override {
        NSStatusBar* bar = [NSStatusBar systemStatusBar];
        NSStatusItem* item =
            [bar statusItemWithLength:length == VariableStatusItemLength ? NSVariableStatusItemLength : length];
        auto button = [item button] ? std::make_shared<StatusBarButton>() : nullptr;
        auto model = std::make_shared<StatusItem>(length, button);
        auto view = std::make_shared<StatusItemView>(item, model);
        std::weak_ptr<StatusItemView> weakView = view;
        waitState().addWaitListener([weakView](bool waiting) {
            if (auto v = weakView.lock()) v->setWaiting(waiting);
        });
        model->setObserver([view] { view->updateMenu(); });
        if (button) button->setObserver([view] { view->updateButton(); });
        return model;
    }

    // The bar's height in points.
    double thickness() const override { return [[NSStatusBar systemStatusBar] thickness]; }
};

class MacBundle final : public Bundle {
public:
    // Asked afresh every time: the bundle's resources are the truth, not a copy of them.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& type) const override {
        NSString* path = [[NSBundle mainBundle] pathForResource:toNSString(name) ofType:toNSString(type)];
        if (!path) return std::nullopt;
        return fromNSString(path);
    }
};

}  // namespace

double Font::smallSystemFontSize() {
    return [NSFont smallSystemFontSize];
}

std::shared_ptr<StatusBar> StatusBar::systemStatusBar() {
    static auto bar = std::make_shared<MacStatusBar>();
    return bar;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    static auto bundle = std::make_shared<MacBundle>();
    return bundle;
}

namespace {

// The icon file is read afresh at every refresh, once a second during a countdown; a file
// that has not changed since (same file, size and time of change) is not decoded again.
struct DecodedImage {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
    NSImage* image = nil;
    Size pixels;
};

std::map<std::string, DecodedImage>& decodedImages() {
    static std::map<std::string, DecodedImage> images;
    return images;
}

struct timespec changeTime(const struct stat& st) {
#if defined(__APPLE__)
    return st.st_mtimespec;
#else  // the Linux type check
    return st.st_mtim;
#endif
}

bool sameFile(const DecodedImage& known, const struct stat& now) {
    const struct timespec changed = changeTime(now);
    return known.device == now.st_dev && known.inode == now.st_ino && known.size == now.st_size &&
           known.changed.tv_sec == changed.tv_sec && known.changed.tv_nsec == changed.tv_nsec;
}

}  // namespace

std::shared_ptr<Image> Image::initWithContentsOfFile(const std::string& path) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        decodedImages().erase(path);
        return nullptr;
    }
    if (auto known = decodedImages().find(path); known != decodedImages().end() && sameFile(known->second, now)) {
        return std::shared_ptr<Image>(new Image(path, known->second.pixels), NativeImage{known->second.image});
    }
    NSImage* image = [[NSImage alloc] initWithContentsOfFile:toNSString(path)];
    if (!image || ![image isValid]) return nullptr;
    // The pixel size is the decoded bitmap's; the point size may differ (a @2x file).
    Size pixels{[image size].width, [image size].height};
    if (NSImageRep* rep = [[image representations] firstObject]) {
        if ([rep pixelsWide] > 0 && [rep pixelsHigh] > 0) {
            pixels = {static_cast<double>([rep pixelsWide]), static_cast<double>([rep pixelsHigh])};
        }
    }
    if (pixels.width <= 0 || pixels.height <= 0) return nullptr;
    // A file read by name brings only itself; its @2x neighbour, where there is one, is
    // added so that a Retina bar draws the sharp one.
    NSString* file = toNSString(path);
    NSString* retina = [[[file stringByDeletingPathExtension] stringByAppendingString:@"@2x"]
        stringByAppendingPathExtension:[file pathExtension]];
    if (NSImageRep* sharp = [NSImageRep imageRepWithContentsOfFile:retina]) {
        [sharp setSize:[image size]];
        [image addRepresentation:sharp];
    }
    DecodedImage decoded;
    decoded.device = now.st_dev;
    decoded.inode = now.st_ino;
    decoded.size = now.st_size;
    decoded.changed = changeTime(now);
    decoded.image = image;
    decoded.pixels = pixels;
    decodedImages()[path] = decoded;
    return std::shared_ptr<Image>(new Image(path, pixels), NativeImage{image});
}

}  // namespace platform
