// SPDX-License-Identifier: MIT
// Environment variables, read one at a time.
#pragma once

#include "core/platform.h"

// The value of a variable, or nullptr when it is unset or empty. A value of
// up to 255 characters comes back in one static buffer that the next call
// overwrites; a longer one in a heap block that the caller keeps.
const wchar_t* env_lookup(const wchar_t* name);
