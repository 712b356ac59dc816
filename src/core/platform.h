// SPDX-License-Identifier: MIT
// The one place where the launcher takes in the Windows API: <windows.h>, or
// for the host build's sanitizer and fuzzer runs host_windows.h, whose calls
// are answered by in-memory fakes.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <host_windows.h>
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(wchar_t) == 2, "the launcher's text is UTF-16: build with a 16-bit wchar_t");
