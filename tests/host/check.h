// SPDX-License-Identifier: MIT
// The unit tests' few checks: each failure prints the case and goes on;
// the test's exit status is the number of failures (at most 100).
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Failures are tallied in one counter, which the macros raise and check_result turns into the exit
// status, so main calls that last. Being static, the counter is separate in each source file that
// includes this header.
static int check_failures = 0;

// Wide text for a message: ASCII as it is, anything else as \uXXXX.
static const char* shown(const wchar_t* text)
{
    // CHECK_TEXT calls this twice for one message, so each call takes the next of four buffers; a
    // fifth call overwrites the first result.
    static char buffers[4][2048];
    static int next = 0;
    char* out = buffers[next++ % 4];
    if (text == nullptr) {
        strcpy(out, "(nullptr)");
        return out;
    }
    size_t n = 0;
    // An escape of a 16-bit unit takes 6 characters and a NUL, which fit from n = 2039, the last
    // pass; longer text is cut.
    for (; *text != 0 && n + 8 < sizeof buffers[0]; ++text) {
        unsigned c = static_cast<unsigned>(*text);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            out[n++] = static_cast<char>(c);
        else
            n += static_cast<size_t>(snprintf(out + n, 8, "\\u%04X", c));
    }
    out[n] = 0;
    return out;
}

static bool same_text(const wchar_t* a, const wchar_t* b)
{
    // A null pointer equals only another one, not an empty text.
    if (a == nullptr || b == nullptr)
        return a == b;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

#define CHECK(condition, ...)                                        \
    do {                                                             \
        if (!(condition)) {                                          \
            ++check_failures;                                        \
            fprintf(stderr, "%s:%d: failed: %s: ", __FILE__, __LINE__, #condition); \
            fprintf(stderr, __VA_ARGS__);                            \
            fputc('\n', stderr);                                     \
        }                                                            \
    } while (0)

// When the texts differ, both arguments are evaluated a second time for the message.
#define CHECK_TEXT(actual, expected, what)                                                       \
    CHECK(same_text((actual), (expected)), "%s: got \"%s\", expected \"%s\"", (what), shown(actual), \
          shown(expected))

static int check_result(const char* test)
{
    if (check_failures == 0)
        printf("%s: all cases passed\n", test);
    else
        fprintf(stderr, "%s: %d failures\n", test, check_failures);
    // POSIX keeps only the low 8 bits of an exit status, so 256 failures would otherwise read as
    // success.
    return check_failures > 100 ? 100 : check_failures;
}
