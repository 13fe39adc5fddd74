// The process table's calls of libproc as the macOS backend uses them.
//
// Linux type check only: Linux has no libproc. Written from the interface as Apple's SDK
// offers it: the number of pids listed (or -1), and the path's or name's length (0 on failure).
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#include <stdint.h>
#include <sys/param.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROC_PIDPATHINFO_MAXSIZE (4 * MAXPATHLEN)

// A Mac's <sys/param.h> has it; Linux's does not.
#ifndef MAXCOMLEN
#define MAXCOMLEN 16
#endif

int proc_listallpids(void* buffer, int buffersize);
int proc_pidpath(int pid, void* buffer, uint32_t buffersize);
int proc_name(int pid, void* buffer, uint32_t buffersize);

#ifdef __cplusplus
}
#endif
