// Lets the GCC runtime's header, which GNUstep is built against on Debian, pass clang's
// ARC mode. Its inline object_getClass reads a field through `id`, which ARC forbids; that
// one definition is turned into an unused template (never instantiated, so never checked)
// and the function is declared plainly, with its documented signature.
#pragma once

#if defined(__APPLE__)
#error "this header is for the Linux type check only"
#endif

#define object_getClass(...) zb_typecheck_unused_object_getClass(void); \
    extern "C++" template <class ZbObject> Class zb_typecheck_object_getClass(ZbObject object)
#include_next <objc/runtime.h>
#undef object_getClass

extern "C" Class object_getClass(id object);
