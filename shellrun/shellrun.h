#pragma once
/* libshellrun.so: opens a file, document or address with the desktop's
 * default application (xdg-open). The name reaches xdg-open unchanged as its
 * one argument (a relative name that begins with '-' as "./name", so that it
 * is no option); no shell is involved. The opener runs detached: the caller
 * neither waits for it nor is left with a zombie. Always returns 0, whether
 * or not the open succeeds. Keeps no state; any thread may call it.
 * C and C++. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

__attribute__((visibility("default"))) int32_t ExecuteCommand(const char* file);

#ifdef __cplusplus
} /* extern "C" */
#endif
