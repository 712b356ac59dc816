// SPDX-License-Identifier: MIT
// The one reader of environment variables: a value of up to 255 characters
// in one static buffer, a longer one in a heap block held for the run.

#include "core/environment.h"

#include "core/diagnostics.h"

#include <stdlib.h>

constexpr DWORD env_value_capacity = 256;
static wchar_t env_value[env_value_capacity];

const wchar_t* env_lookup(const wchar_t* name)
{
    DWORD needed = GetEnvironmentVariableW(name, env_value, env_value_capacity);
    if (needed < env_value_capacity)
        return needed == 0 ? nullptr : env_value;

    // needed counts the terminator; one more character keeps the block
    // terminated should the value grow between the two calls.
    wchar_t* value = static_cast<wchar_t*>(calloc(static_cast<size_t>(needed) + 1, sizeof(wchar_t)));
    if (value == nullptr)
        fatal_error(exit_memory, L"Could not allocate environment buffer");
    GetEnvironmentVariableW(name, value, needed);
    return value;
}
