// The list is never edited in place: a name is typed into the field and added, and chosen
// rows are removed. What the store may hold (settings.h) decides what is added: a name that
// programNames() drops, or one already there, changes nothing and beeps.
#include "platform/macos/program_list.h"

#include <utility>

#include "platform/macos/strings.h"
#include "platform/settings.h"
#include "platform/settings_texts.h"

namespace {

namespace texts = platform::settings_texts;

constexpr CGFloat kListWidth = 320;
constexpr CGFloat kListHeight = 110;
constexpr CGFloat kRowSpacing = 8;

}  // namespace

@interface ZBProgramList () <NSTableViewDataSource, NSTableViewDelegate>
@end

@implementation ZBProgramList {
    std::function<void(const std::vector<std::string>&)> _changed;
    std::vector<std::string> _names;
    NSTableView* _table;
    NSTextField* _entry;
    NSButton* _remove;
    NSView* _view;
}

- (instancetype)initWithChange:(std::function<void(const std::vector<std::string>&)>)changed {
    self = [super init];
    if (!self) return nil;
    _changed = std::move(changed);

    NSTableColumn* column = [[NSTableColumn alloc] initWithIdentifier:@"name"];
    [column setEditable:NO];
    [[column dataCell] setAlignment:NSTextAlignmentRight];
    _table = [[NSTableView alloc] initWithFrame:NSMakeRect(0, 0, kListWidth, kListHeight)];
    [_table addTableColumn:column];
    [_table setHeaderView:nil];
    [_table setAllowsMultipleSelection:YES];
    [_table setUserInterfaceLayoutDirection:NSUserInterfaceLayoutDirectionRightToLeft];
    [_table setDataSource:self];
    [_table setDelegate:self];

    NSScrollView* scroll = [[NSScrollView alloc] initWithFrame:NSMakeRect(0, 0, kListWidth, kListHeight)];
    [scroll setDocumentView:_table];
    [scroll setHasVerticalScroller:YES];
    [scroll setBorderType:NSBezelBorder];
    [scroll setUserInterfaceLayoutDirection:NSUserInterfaceLayoutDirectionRightToLeft];
    [NSLayoutConstraint activateConstraints:@[
        [[scroll widthAnchor] constraintEqualToConstant:kListWidth],
        [[scroll heightAnchor] constraintEqualToConstant:kListHeight],
    ]];

    _entry = [NSTextField textFieldWithString:@""];
    [_entry setPlaceholderString:platform::toNSString(texts::kProgramPlaceholder)];
    [_entry setTarget:self];
    [_entry setAction:@selector(add:)];
    NSButton* add = [NSButton buttonWithTitle:platform::toNSString(texts::kAddProgram)
                                       target:self
                                       action:@selector(add:)];
    _remove = [NSButton buttonWithTitle:platform::toNSString(texts::kRemoveProgram)
                                 target:self
                                 action:@selector(remove:)];
    [_remove setEnabled:NO];
    NSStackView* row = [NSStackView stackViewWithViews:@[ _entry, add, _remove ]];
    [row setOrientation:NSUserInterfaceLayoutOrientationHorizontal];
    [row setUserInterfaceLayoutDirection:NSUserInterfaceLayoutDirectionRightToLeft];

    NSStackView* list = [NSStackView stackViewWithViews:@[ scroll, row ]];
    [list setOrientation:NSUserInterfaceLayoutOrientationVertical];
    [list setAlignment:NSLayoutAttributeLeading];
    [list setSpacing:kRowSpacing];
    [list setUserInterfaceLayoutDirection:NSUserInterfaceLayoutDirectionRightToLeft];
    _view = list;
    return self;
}

- (NSView*)view {
    return _view;
}

- (void)showNames:(const std::vector<std::string>&)names {
    if (names == _names) return;
    _names = names;
    [_table reloadData];
    [_table deselectAll:nil];
    [_remove setEnabled:NO];
}

- (void)add:(id)sender {
    (void)sender;
    // The field also acts when it loses the focus, empty or not: an empty one is no request.
    NSString* typed = [_entry stringValue];
    if ([typed length] == 0) return;
    std::vector<std::string> wanted = _names;
    wanted.push_back(platform::fromNSString(typed));
    const auto kept = platform::settings::programNames(wanted);
    if (kept == _names) {
        NSBeep();
        return;
    }
    [_entry setStringValue:@""];
    [self showNames:kept];
    _changed(kept);
}

- (void)remove:(id)sender {
    (void)sender;
    NSIndexSet* chosen = [_table selectedRowIndexes];
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < _names.size(); ++i) {
        if (![chosen containsIndex:i]) kept.push_back(_names[i]);
    }
    if (kept.size() == _names.size()) return;
    [self showNames:kept];
    _changed(kept);
}

- (NSInteger)numberOfRowsInTableView:(NSTableView*)tableView {
    (void)tableView;
    return static_cast<NSInteger>(_names.size());
}

- (id)tableView:(NSTableView*)tableView objectValueForTableColumn:(NSTableColumn*)column row:(NSInteger)row {
    (void)tableView;
    (void)column;
    if (row < 0 || static_cast<std::size_t>(row) >= _names.size()) return nil;
    return platform::toNSString(_names[static_cast<std::size_t>(row)]);
}

- (void)tableViewSelectionDidChange:(NSNotification*)notification {
    (void)notification;
    [_remove setEnabled:[[_table selectedRowIndexes] count] > 0];
}

@end
