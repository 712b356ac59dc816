// SPDX-License-Identifier: MIT
// Fuzz target: launcher files with data appended, as a one-file command's
// reading sees them (what follows the image, the archive's end record, its
// first entry, the head line).
//
// The first byte of the input says how the rest makes the file:
//   0  the small image of one_file.h, then the rest;
//   1  the image, a certificate table right after it, then the rest (signed
//      before the archive was appended);
//   2  the image, the rest, then a certificate table behind its padding
//      (signed after);
//   3  the rest is the whole file, its headers included;
//   4  the image, a certificate table, the rest, then a second table that
//      the security directory names alone (signed before and again after).
// What must hold whatever the bytes:
//   - nothing is read outside the file or past a buffer (the sanitizers);
//   - appended data lies within the file;
//   - a refusal names its fault;
//   - an accepted file has the end record and the first local header where
//     the reading says, the head right at the appended data's start or
//     right behind a certificate table there (its header at the start
//     rounded up to 8, behind zeros, of revision 1.0 or 2.0 and type 1 to
//     4), of at most 2048 bytes and handed on whole, beginning with "#!",
//     and a line feed right before the archive, with no other line end than
//     that one (CR LF allowed);
//   - and cuts of an accepted file are read under the same checks: every
//     cut inside its end record and in its last 64 bytes, and cuts further
//     in at a stride (every cut would make each accepted input cost the
//     square of its length, and the mutations cut bytes anyway).

#include "host_text.h"
#include "fakes.h"
#include "one_file.h"

#include "script/appended_archive.h"

#include <stdint.h>
#include <string.h>

namespace {

FileBytes file;
ArchiveHead head;

// The headers as mapped: the first page of the file, or less of a shorter one.
constexpr size_t headers_mapped = 4096;

bool check_file(size_t size)
{
    fake_set_launcher_file(file.data, size);
    AppendedData data;
    size_t headers = size < headers_mapped ? size : headers_mapped;
    if (!find_appended_data(file.data, headers, size, &data))
        return false;
    INVARIANT(data.start < data.end && data.end <= size);
    const wchar_t* fault = read_archive_head(data, &head);
    if (fault != nullptr) {
        INVARIANT(fault[0] != 0);
        return false;
    }
    INVARIANT(head.archive_start > data.start && head.archive_start < head.end_record);
    INVARIANT(head.end_record + 22 <= data.end);
    INVARIANT(memcmp(file.data + head.end_record, "PK\5\6", 4) == 0);
    INVARIANT(memcmp(file.data + head.archive_start, "PK\3\4", 4) == 0);
    INVARIANT(file.data[head.archive_start - 1] == '\n');
    INVARIANT(head.head_start >= data.start && head.head_start < head.archive_start);
    if (head.head_start != data.start) {
        uint64_t table = (data.start + 7) / 8 * 8;
        for (uint64_t i = data.start; i < table; ++i)
            INVARIANT(file.data[i] == 0);
        const unsigned char* header = file.data + table;
        uint32_t revision = header[4] | header[5] << 8u;
        uint32_t type = header[6] | header[7] << 8u;
        INVARIANT(revision == 0x0100 || revision == 0x0200);
        INVARIANT(type >= 1 && type <= 4);
        uint32_t length = header[0] | header[1] << 8u | header[2] << 16u | static_cast<uint32_t>(header[3]) << 24u;
        INVARIANT(length >= 8 && table + length == head.head_start);
    }
    uint64_t head_size = head.archive_start - head.head_start;
    INVARIANT(head_size <= 2048 && head.length == head_size);
    INVARIANT(memcmp(head.bytes, file.data + head.head_start, head.length) == 0);
    INVARIANT(head.length >= 2 && head.bytes[0] == '#' && head.bytes[1] == '!');
    size_t text_end = head.length - 1;
    if (head.bytes[text_end - 1] == '\r')
        --text_end;
    for (size_t i = 0; i < text_end; ++i)
        INVARIANT(head.bytes[i] != '\n' && head.bytes[i] != '\r');
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size == 0)
        return 0;
    unsigned layout = input[0] % 5;
    const uint8_t* rest = input + 1;
    size_t rest_size = size - 1;
    if (layout == 3) {
        file.size = 0;
    } else {
        add_image(file);
        if (layout == 1 || layout == 4)
            add_certificate_table(file, 64);
    }
    file.add(rest, rest_size);
    if (layout == 2 || layout == 4)
        add_certificate_table(file, 64);

    if (check_file(file.size)) {
        uint64_t end_record = head.end_record;
        size_t accepted_size = file.size;
        for (size_t cut = accepted_size; cut-- > 0;)
            if ((cut >= end_record && cut < end_record + 22) || accepted_size - cut <= 64 || cut % 997 == 0)
                check_file(cut);
    }
    fake_set_launcher_file(nullptr, 0);
    return 0;
}
