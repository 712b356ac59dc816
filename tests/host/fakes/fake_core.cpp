// SPDX-License-Identifier: MIT
// The launcher's own routines that are Windows only, as sinks for the host
// build: trace lines go into memory, fatal_error records its code and
// message and jumps back to run_guarded (it never returns, as on Windows),
// and the launcher's own file is a block of bytes. Nothing here decides
// anything the launcher decides.

#include "fakes.h"

#include "core/diagnostics.h"
#include "script/appended_archive.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

Outcome outcome;

namespace {

jmp_buf* active_guard = nullptr;

// Blocks handed out by fake_exact_copy, released by the next reset.
void** heap_blocks = nullptr;
int heap_block_count = 0;
int heap_block_capacity = 0;

void keep_block(void* block)
{
    if (heap_block_count == heap_block_capacity) {
        heap_block_capacity = heap_block_capacity == 0 ? 16 : heap_block_capacity * 2;
        heap_blocks = static_cast<void**>(realloc(heap_blocks, static_cast<size_t>(heap_block_capacity) * sizeof(void*)));
        if (heap_blocks == nullptr)
            abort();
    }
    heap_blocks[heap_block_count++] = block;
}

constexpr size_t trace_log_capacity = 65536;
wchar_t trace_log[trace_log_capacity];
size_t trace_log_length = 0;

void add_to_trace_log(const wchar_t* text)
{
    for (; *text != 0; ++text)
        if (trace_log_length + 1 < trace_log_capacity)
            trace_log[trace_log_length++] = *text;
    trace_log[trace_log_length] = 0;
}

const unsigned char* launcher_file_bytes = nullptr;
size_t launcher_file_size = 0;

}  // namespace

void run_guarded(void (*body)(void* context), void* context)
{
    jmp_buf guard;
    jmp_buf* outer = active_guard;
    outcome.kind = outcome_returned;
    if (setjmp(guard) == 0) {
        active_guard = &guard;
        body(context);
        outcome.kind = outcome_returned;
    }
    active_guard = outer;
}

// ---- diagnostics (core/diagnostics.cpp on Windows)

// Never null: every trace line is formatted, so that each argument handed
// over is read to its end.
FILE* trace_stream = stderr;

void enable_trace() {}

void name_fatal_box(const wchar_t*) {}

void write_stream_text(FILE*, const wchar_t* text)
{
    add_to_trace_log(text);
}

void trace(const wchar_t* format, ...)
{
    static wchar_t line[65536];
    va_list arguments;
    va_start(arguments, format);
    format_text_list(line, sizeof line / sizeof line[0], format, arguments);
    va_end(arguments);
    add_to_trace_log(line);
}

void fatal_error(int code, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    format_text_list(outcome.message, sizeof outcome.message / sizeof outcome.message[0], format, arguments);
    va_end(arguments);
    outcome.exit_code = code;
    outcome.kind = outcome_fatal;
    if (active_guard == nullptr) {
        fprintf(stderr, "fatal_error (code %d) outside run_guarded\n", code);
        abort();
    }
    longjmp(*active_guard, 1);
}

// A text of the fake's own, which no test mistakes for the launcher's.
const wchar_t* system_error_text(DWORD error, wchar_t* text, size_t capacity)
{
    format_text(text, capacity, L"(system text of error %lu)", static_cast<unsigned long>(error));
    return text;
}

// ---- the launcher's own file (script/archive_file.cpp on Windows)

void fake_set_launcher_file(const unsigned char* bytes, size_t size)
{
    launcher_file_bytes = bytes;
    launcher_file_size = bytes != nullptr ? size : 0;
}

size_t read_launcher_file(uint64_t offset, unsigned char* buffer, size_t length)
{
    if (length > 0) {
        volatile unsigned char* first = buffer;
        volatile unsigned char* last = buffer + length - 1;
        *first = *first;
        *last = *last;
    }
    if (offset >= launcher_file_size)
        return 0;
    size_t count = launcher_file_size - offset < length ? static_cast<size_t>(launcher_file_size - offset) : length;
    memcpy(buffer, launcher_file_bytes + offset, count);
    return count;
}

// ---- state between cases

void fake_launcher_reset()
{
    trace_log_length = 0;
    trace_log[0] = 0;
    memset(&outcome, 0, sizeof outcome);
    for (int i = 0; i < heap_block_count; ++i)
        free(heap_blocks[i]);
    heap_block_count = 0;
}

const wchar_t* fake_trace_text()
{
    return trace_log;
}

bool fake_trace_contains(const wchar_t* part)
{
    for (size_t start = 0; start < trace_log_length; ++start) {
        size_t i = 0;
        while (part[i] != 0 && trace_log[start + i] == part[i])
            ++i;
        if (part[i] == 0)
            return true;
    }
    return part[0] == 0;
}

wchar_t* fake_exact_copy(const wchar_t* text)
{
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    wchar_t* copy = static_cast<wchar_t*>(malloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        abort();
    memcpy(copy, text, (length + 1) * sizeof(wchar_t));
    keep_block(copy);
    return copy;
}
