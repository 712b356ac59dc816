// SPDX-License-Identifier: MIT
// The one place where the launcher takes in the Windows API.
//
// On Windows this is <windows.h>. The parsing, decoding and matching code
// also builds on the host (Linux, with 16-bit wchar_t from -fshort-wchar)
// for the sanitizer and fuzzer runs; there the host build puts a directory
// on the include path whose host_windows.h declares the few types and calls
// that code uses, backed by in-memory fakes.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <host_windows.h>
#endif

#include <stddef.h>
#include <stdint.h>

static_assert(sizeof(wchar_t) == 2, "the launcher's text is UTF-16: build with a 16-bit wchar_t");
