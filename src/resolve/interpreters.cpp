// The table of registered interpreters, its order and the choice among them.
//
// interpreter_table holds at most 100 records, filled by the registry scan
// (resolve/registry.cpp) on the first request and sorted newest first:
// version texts compared as plain text, higher first, then 64-bit before
// 32-bit. A version text is the first three characters of the registry key's
// name, so 3.10 and 3.11 both read "3.1". A wanted text matches a record when
// the shorter of the two is a prefix of the other; "-32" or "-64" anywhere in
// it asks for that bitness. An explicit version never falls back to another;
// the default ("" wanted) tries the configured default, then the preferred
// major version, then the other one.

#include "resolve/interpreters.h"

#include "core/diagnostics.h"
#include "resolve/commands.h"

InterpreterRecord interpreter_table[interpreter_table_capacity];
int interpreter_count = 0;

// ---- order and match

int order_interpreters(const void* a, const void* b)
{
    const InterpreterRecord* first = static_cast<const InterpreterRecord*>(a);
    const InterpreterRecord* second = static_cast<const InterpreterRecord*>(b);
    const wchar_t* x = second->version_text;
    const wchar_t* y = first->version_text;
    while (*x != L'\0' && *x == *y) {
        ++x;
        ++y;
    }
    if (*x != *y)
        return static_cast<int>(*x) - static_cast<int>(*y);
    return second->bitness - first->bitness;
}

const InterpreterRecord* match_interpreter(const wchar_t* wanted)
{
    size_t wanted_length = text_length(wanted);
    int required_bitness = 0;
    if (find_text(wanted, L"-32") != nullptr) {
        required_bitness = 32;
        wanted_length -= 3;
    } else if (find_text(wanted, L"-64") != nullptr) {
        required_bitness = 64;
        wanted_length -= 3;
    }

    for (int i = 0; i < interpreter_count; ++i) {
        const InterpreterRecord* record = &interpreter_table[i];
        if (required_bitness != 0 && record->bitness != required_bitness)
            continue;
        size_t version_length = text_length(record->version_text);
        size_t compared = wanted_length < version_length ? wanted_length : version_length;
        size_t same = 0;
        while (same < compared && record->version_text[same] == wanted[same])
            ++same;
        if (same == compared)
            return record;
    }
    return nullptr;
}

// ---- the choice

const InterpreterRecord* choose_interpreter(const wchar_t* wanted_version, bool prefer_major_2)
{
    if (interpreter_count == 0)
        scan_registry();

    const wchar_t* wanted = wanted_version;
    if (wanted[0] != L'\0' && wanted[1] == L'\0') {
        default_key[6] = wanted[0];
        const wchar_t* configured = configured_default();
        if (configured != nullptr)
            wanted = configured;
    }

    if (wanted[0] != L'\0') {
        const InterpreterRecord* result = match_interpreter(wanted);
        trace(L"search for Python version '%ls' found ", wanted);
        if (result == nullptr) {
            trace(L"no interpreter\n");
            return nullptr;
        }
        trace(L"'%ls'\n", result->executable_path);
        return result;
    }

    const InterpreterRecord* result = nullptr;
    default_key[6] = L'\0';
    const wchar_t* configured = configured_default();
    if (configured != nullptr)
        result = match_interpreter(configured);
    if (result == nullptr)
        result = match_interpreter(prefer_major_2 ? L"2" : L"3");
    if (result == nullptr)
        result = match_interpreter(prefer_major_2 ? L"3" : L"2");

    trace(L"search for default Python found ");
    if (result == nullptr) {
        trace(L"no interpreter\n");
        return nullptr;
    }
    trace(L"version %ls at '%ls'\n", result->version_text, result->executable_path);
    return result;
}
