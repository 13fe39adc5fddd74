#pragma once
// Text between our UTF-8 strings and Foundation's. Objective-C++ only.
#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace platform {

inline NSString* toNSString(std::string_view text) {
    NSString* s = [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
    return s ? s : @"";
}

inline std::string fromNSString(NSString* text) {
    const char* utf8 = text ? [text UTF8String] : nullptr;
    return utf8 ? std::string(utf8) : std::string();
}

}  // namespace platform
