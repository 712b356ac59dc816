// SPDX-License-Identifier: MIT
// Reading the launcher's own file for a one-file command: no read at all
// when nothing follows the image, else a seek and a block read for each
// request of script/appended_archive.cpp (README, "One-file commands").

#include "script/appended_archive.h"

#include "core/diagnostics.h"

#include <limits.h>
#include <stdio.h>

// The linker's symbol for the first byte of the image: its DOS header, which
// the NT headers and the section table follow. The name is the linker's.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" IMAGE_DOS_HEADER __ImageBase;

// The headers are mapped as one page of their own (every image the launcher
// is built into aligns its sections to 4096 bytes).
constexpr size_t image_headers_mapped = 4096;

static FILE* launcher_file;

size_t read_launcher_file(uint64_t offset, unsigned char* buffer, size_t length)
{
    if (launcher_file == nullptr || offset > LONG_MAX || fseek(launcher_file, static_cast<long>(offset), SEEK_SET) != 0)
        return 0;
    return fread(buffer, 1, length, launcher_file);
}

bool find_appended_archive(const wchar_t* launcher_path, ArchiveHead* archive_head)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExW(launcher_path, GetFileExInfoStandard, &attributes))
        return false;  // the launcher's own file can always be asked; as without data otherwise
    uint64_t file_size = static_cast<uint64_t>(attributes.nFileSizeHigh) << 32u | attributes.nFileSizeLow;
    AppendedData data;
    if (!find_appended_data(reinterpret_cast<const unsigned char*>(&__ImageBase), image_headers_mapped, file_size,
                            &data))
        return false;

    // A file that does not open reads as no bytes at all.
    launcher_file = _wfopen(launcher_path, L"rb");
    if (launcher_file != nullptr)
        (void)setvbuf(launcher_file, nullptr, _IONBF, 0);
    const wchar_t* fault = read_archive_head(data, archive_head);
    if (launcher_file != nullptr)
        (void)fclose(launcher_file);
    if (fault != nullptr)
        fatal_error(exit_launcher_name, L"Invalid data appended to '%ls': %ls.", launcher_path, fault);
    trace(L"find_appended_archive: head line at offset %u, archive at offset %u, end record at offset %u\n",
          static_cast<unsigned>(archive_head->head_start), static_cast<unsigned>(archive_head->archive_start),
          static_cast<unsigned>(archive_head->end_record));
    return true;
}
