#pragma once
// The C interface of the link libraries (the shared-directory and the print link), the
// one boundary where a host process and a library built apart meet. Only the types of
// C are used, so any host can load a library with dlopen and call its entry.
//
// A host passes `send`, through which the library writes channel messages, and receives
// in `*cell` the function it calls with every message that arrives for the library.
// An entry returns 0 on success and -1 when an argument is null, set-up fails or the
// library was loaded before; no exception ever leaves it.

#ifdef __cplusplus
#include <cstdint>
#else
#include <stdint.h>
#include <uchar.h>
#endif

#if defined(__GNUC__)
#define ZEP_LINK_EXPORT __attribute__((visibility("default")))
#else
#define ZEP_LINK_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ZepLinkSend)(const char16_t* channel, uint32_t channelUnits, const char16_t* data,
                            uint32_t dataUnits);
typedef void (*ZepLinkReceive)(void* sender, const char16_t* channel, uint32_t channelUnits,
                               const char* data, uint32_t dataBytes);

ZEP_LINK_EXPORT int32_t ZepDirLinkLoad(void* hostWindow, ZepLinkSend send, ZepLinkReceive* cell);
ZEP_LINK_EXPORT int32_t ZepPrintLinkLoad(void* hostWindow, ZepLinkSend send, ZepLinkReceive* cell);

#ifdef __cplusplus
}
#endif
