// SPDX-License-Identifier: MIT
// Reading the wrapped script's head: one binary read of at most 2048 bytes
// from the start of the file, which is closed again before anything is
// decided. A script that cannot be opened gives no head and no trace; a read
// error counts like the end of the file. What the bytes call for is decided
// by handle_script_head.

#include "script/script_head.h"

#include "core/diagnostics.h"

#include <stdio.h>

void maybe_handle_shebang(const wchar_t* script_path, const wchar_t* command_line)
{
    FILE* script_file = _wfopen(script_path, L"rb");
    if (script_file == nullptr)
        return;
    // Unbuffered, the one read goes straight into script_head: no buffer of
    // the runtime's own, and nothing read beyond the 2048 bytes.
    (void)setvbuf(script_file, nullptr, _IONBF, 0);
    unsigned char script_head[script_head_capacity];
    size_t bytes_read = fread(script_head, 1, script_head_capacity, script_file);
    trace(L"maybe_handle_shebang: read %zd bytes\n", bytes_read);
    (void)fclose(script_file);
    handle_script_head(script_head, bytes_read, script_path, command_line);
}
