// The controller's notices on macOS: the notification centre (UserNotifications). The first
// asks the user once whether the program may show them; refused, nothing is shown, and the
// menu still shows what is on.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <string>

#include "platform/macos/strings.h"
#include "platform/notice.h"

namespace platform {

void showNotice(const std::string& title, const std::string& body) {
    NSString* titleText = toNSString(title);
    NSString* bodyText = toNSString(body);
    UNUserNotificationCenter* center = [UNUserNotificationCenter currentNotificationCenter];
    [center requestAuthorizationWithOptions:UNAuthorizationOptionAlert
                          completionHandler:^(BOOL granted, NSError* error) {
                              (void)error;
                              if (!granted) return;
                              UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
                              content.title = titleText;
                              content.body = bodyText;
                              UNNotificationRequest* request =
                                  [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString]
                                                                       content:content
                                                                       trigger:nil];
                              [center addNotificationRequest:request withCompletionHandler:nil];
                          }];
}

}  // namespace platform
