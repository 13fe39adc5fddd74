// The part of libdispatch that the macOS backend uses: submitting a block to the main queue,
// and a block to a global queue after a delay.
//
// Linux type check only: Debian ships no libdispatch headers. On macOS the queue is an
// object under ARC; an opaque pointer is enough to check the calls.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dispatch_queue_s* dispatch_queue_t;
typedef void (^dispatch_block_t)(void);

#include <stdint.h>

typedef uint64_t dispatch_time_t;
#define DISPATCH_TIME_NOW (0ull)
#define NSEC_PER_SEC 1000000000ull
typedef enum { QOS_CLASS_UTILITY = 0x11 } qos_class_t;

dispatch_queue_t dispatch_get_main_queue(void);
dispatch_queue_t dispatch_get_global_queue(intptr_t identifier, uintptr_t flags);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
void dispatch_after(dispatch_time_t when, dispatch_queue_t queue, dispatch_block_t block);

#ifdef __cplusplus
}
#endif
