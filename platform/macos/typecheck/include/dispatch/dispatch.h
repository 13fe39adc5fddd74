// The part of libdispatch that the macOS backend uses: submitting a block to the main queue.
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

dispatch_queue_t dispatch_get_main_queue(void);
void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);

#ifdef __cplusplus
}
#endif
