// SPDX-License-Identifier: MIT
// The configured defaults: the environment first, then the local file, then
// the global one; an empty or blank value counts as none at every level.

#include "resolve/defaults.h"

#include "core/diagnostics.h"
#include "core/environment.h"

namespace {

// The value less the blanks and tabs at its ends ("set py_python3=3.12 &&
// tool" leaves "3.12 "), in place; nullptr when nothing else is left.
const wchar_t* trimmed_value(wchar_t* value)
{
    while (is_blank_or_tab(*value))
        ++value;
    size_t length = text_length(value);
    while (length > 0 && is_blank_or_tab(value[length - 1]))
        --length;
    value[length] = L'\0';
    return length > 0 ? value : nullptr;
}

// The key's value in the [defaults] section of file, or nullptr.
const wchar_t* file_default(const wchar_t* key, const wchar_t* file, wchar_t* value)
{
    DWORD returned = GetPrivateProfileStringW(L"defaults", key, L"", value, default_value_capacity, file);
    if (returned >= default_value_capacity - 1) {
        trace(L"configured value of '%ls' in %ls is too long\n", key, file);
        return nullptr;
    }
    return trimmed_value(value);
}

}  // namespace

const wchar_t* configured_default(wchar_t major, const RunContext& context, wchar_t* value)
{
    wchar_t key[8] = L"pythonX";
    key[6] = major;
    format_text(value, default_value_capacity, L"py_%ls", key);
    const wchar_t* result = nullptr;
    const wchar_t* source = L"environment";
    const wchar_t* variable = env_lookup(value);
    if (variable != nullptr) {
        if (copy_text(value, default_value_capacity - 1, variable))
            result = trimmed_value(value);
        else
            trace(L"configured value of '%ls' in %ls is too long\n", key, source);
    }
    const wchar_t* const files[] = {context.local_config, context.global_config};
    for (const wchar_t* file : files) {
        if (result != nullptr || file[0] == L'\0')
            continue;
        source = file;
        result = file_default(key, file, value);
    }
    if (result == nullptr) {
        trace(L"found no configured value for '%ls'\n", key);
        return nullptr;
    }
    trace(L"found configured value '%ls=%ls' in %ls\n", key, result, source);
    return result;
}
