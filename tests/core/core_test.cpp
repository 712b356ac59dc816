// SPDX-License-Identifier: MIT
// Diagnostics under Wine: fatal_error's exit status and message cut, and
// env_lookup's two homes for a value. One mode per run, named by the first
// argument; run_core_test.py holds the expectations.
//
//   fatal-system N    SetLastError(N), then fatal_error(0, "Failed to get module name")
//   fatal-long N      fatal_error(0, ...) with a message of N characters of 'm'
//   fatal-code N      fatal_error(N, "plain message")
//   env NAME NAME2    looks up NAME, then NAME2, and tells where each value lives

#include "core/diagnostics.h"
#include "core/environment.h"
#include "core/text.h"

#include <stdio.h>
#include <stdlib.h>

static wchar_t long_message[4096];

static unsigned parse_number(const wchar_t* text)
{
    unsigned value = 0;
    for (; *text >= L'0' && *text <= L'9'; ++text)
        value = value * 10 + static_cast<unsigned>(*text - L'0');
    return value;
}

extern "C" int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    const wchar_t* mode = argv[1];
    if (texts_equal(mode, L"fatal-system")) {
        SetLastError(parse_number(argv[2]));
        fatal_system_error(L"Failed to get module name");
    }
    if (texts_equal(mode, L"fatal-long")) {
        unsigned length = parse_number(argv[2]);
        for (unsigned i = 0; i < length && i + 1 < 4096; ++i)
            long_message[i] = L'm';
        SetLastError(ERROR_FILE_NOT_FOUND);
        fatal_system_error(long_message);
    }
    if (texts_equal(mode, L"fatal-code"))
        fatal_error(static_cast<int>(parse_number(argv[2])), L"plain message");
    if (texts_equal(mode, L"env") && argc >= 4) {
        const wchar_t* first = env_lookup(argv[2]);
        size_t first_length = first ? text_length(first) : 0;
        const wchar_t* first_home = first;
        const wchar_t* second = env_lookup(argv[3]);
        // The static buffer is the one both look-ups of short values share.
        printf("first: %s %u\n", first == nullptr ? "none" : (first == second ? "shared" : "own"),
               static_cast<unsigned>(first_length));
        printf("second: %s %u\n", second == nullptr ? "none" : "value",
               static_cast<unsigned>(second ? text_length(second) : 0));
        printf("first still whole: %s\n",
               first_home != nullptr && text_length(first_home) == first_length ? "yes" : "no");
        return 0;
    }
    return 2;
}
