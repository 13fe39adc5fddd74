#pragma once
// The settings window's list of programs: a table of names, a field to type one in, and the
// buttons that add and remove. Objective-C++ only.
#import <AppKit/AppKit.h>

#include <functional>
#include <string>
#include <vector>

@interface ZBProgramList : NSObject
// `changed` is given the whole list after each addition or removal, as programNames() keeps it.
- (instancetype)initWithChange:(std::function<void(const std::vector<std::string>&)>)changed;
// The views, laid out right to left.
@property(readonly, strong) NSView* view;
// Shows `names` (read from the store) without telling of a change.
- (void)showNames:(const std::vector<std::string>&)names;
@end
