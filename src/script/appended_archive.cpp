// SPDX-License-Identifier: MIT
// What follows the launcher's image in its own file: a one-file command
// (README, "One-file commands"). No system calls: every byte comes through
// read_launcher_file.

// The file's format:
//
//   image | certificate table? | #!command LF | zip archive | certificate table?
//
// The image ends where its last section's raw data ends (or its headers, if
// later), as its own section table gives it. A certificate table named by
// the security directory is not appended data: one that begins right at the
// image's end (rounded up to 8, as certificate tables are aligned) was there
// before the data was appended, and the data follows it; one that ends at the
// file's end was added after, and the data ends before it. A launcher signed
// before the data was appended and signed again after has both, and its
// directory names only the second: the first is known by its header at the
// data's start (rounded up to 8, behind zero padding), and the head line
// follows it.
//
// The archive is found from its end: the end record (22 bytes and a comment
// of up to 65535) must end within the last 65557 bytes of the appended data,
// followed by nothing but up to 7 zero bytes (the padding that a signing tool
// writes before a certificate table). The central directory ends right at
// the end record; where it lies against where the record says it lies gives
// the base of the archive's offsets, so offsets counted from the archive's
// own start (an archive made apart and appended) and from the file's start
// (one appended in place) both work. The archive's first byte is the local
// header of the central directory's first entry, which zip writers put
// first. Not read: ZIP64 records, archives on several disks, archives
// without entries.
//
// The head line is every byte from the appended data's start (or the end of
// a certificate table there) up to the archive: "#!" and a command, its only
// line end a line feed (CR LF too) right before the archive, checked to its
// end however long it is. It is handed on whole as a script head, and so may
// have at most 2048 bytes, its line end included; a longer one is refused as
// damage is.

#include "script/appended_archive.h"

namespace {

uint32_t read_u16(const unsigned char* bytes)
{
    return bytes[0] | static_cast<uint32_t>(bytes[1]) << 8u;
}

uint32_t read_u32(const unsigned char* bytes)
{
    return read_u16(bytes) | read_u16(bytes + 2) << 16u;
}

// ---- the image's headers

constexpr uint32_t pe_signature = 0x00004550;  // "PE\0\0"
constexpr size_t nt_headers_offset_at = 0x3C;
constexpr size_t file_header_bytes = 24;  // the signature and the COFF file header
constexpr size_t section_header_bytes = 40;
constexpr size_t security_directory = 4;

struct OptionalHeaderLayout {
    uint32_t magic;
    size_t directory_count_at;
    size_t directories_at;
};

constexpr OptionalHeaderLayout optional_header_layouts[] = {
    {0x10B, 92, 96},    // PE32: the x86 launcher
    {0x20B, 108, 112},  // PE32+: the ARM64 and x64 ones
    {0, 0, 0},
};

// ---- the archive's records

constexpr uint32_t end_record_signature = 0x06054B50;      // "PK\5\6"
constexpr uint32_t zip64_locator_signature = 0x07064B50;   // "PK\6\7"
constexpr uint32_t directory_entry_signature = 0x02014B50;  // "PK\1\2"
constexpr uint32_t local_header_signature = 0x04034B50;    // "PK\3\4"
constexpr size_t end_record_bytes = 22;
constexpr size_t zip64_locator_bytes = 20;
constexpr size_t directory_entry_bytes = 46;
constexpr size_t local_header_bytes = 30;
constexpr size_t most_padding = 7;
constexpr size_t end_search_bytes = end_record_bytes + 65535 + most_padding;

// ---- a certificate table's header (WIN_CERTIFICATE)
//   offset 0, 4 bytes: dwLength, the table's length, header included
//   offset 4, 2 bytes: wRevision, 1.0 or 2.0
//   offset 6, 2 bytes: wCertificateType, 1 to 4
constexpr size_t certificate_header_bytes = 8;
constexpr uint32_t certificate_revision_1 = 0x0100;
constexpr uint32_t certificate_revision_2 = 0x0200;
constexpr uint32_t last_certificate_type = 4;

// The last bytes of the appended data, where the end record lies; the
// later reads within them take them from here.
struct EndSearch {
    unsigned char bytes[end_search_bytes];
    uint64_t offset;
    size_t length;
};

constexpr const wchar_t* fault_unreadable = L"it cannot be read";
constexpr const wchar_t* fault_directory_outside = L"the archive's central directory lies outside the data";
constexpr const wchar_t* fault_first_entry_outside = L"the archive's first entry lies outside the data";
constexpr const wchar_t* fault_head_end = L"the head line does not end right before the archive";
constexpr const wchar_t* fault_head_too_long = L"the head line is longer than 2048 bytes";

// Bytes of the file, from what the end record search read when it holds
// them; false when the file gives fewer.
bool read_bytes(const EndSearch& search, uint64_t offset, unsigned char* buffer, size_t length)
{
    if (offset >= search.offset && offset - search.offset <= search.length &&
        length <= search.length - (offset - search.offset)) {
        const unsigned char* held = search.bytes + (offset - search.offset);
        for (size_t i = 0; i < length; ++i)
            buffer[i] = held[i];
        return true;
    }
    return read_launcher_file(offset, buffer, length) == length;
}

// The end record nearest the end of the bytes whose comment ends at their
// end, or at most 7 zero bytes before it; false when there is none.
bool find_end_record(const unsigned char* bytes, size_t length, size_t* record)
{
    if (length < end_record_bytes)
        return false;
    for (size_t at = length - end_record_bytes + 1; at-- > 0;) {
        if (read_u32(bytes + at) != end_record_signature)
            continue;
        size_t comment_end = at + end_record_bytes + read_u16(bytes + at + 20);
        if (comment_end > length || length - comment_end > most_padding)
            continue;
        size_t i = comment_end;
        while (i < length && bytes[i] == 0)
            ++i;
        if (i == length) {
            *record = at;
            return true;
        }
    }
    return false;
}

// Where the head line begins: the data's start, or the end of a certificate
// table whose header lies at the start rounded up to 8, behind zero bytes,
// and whose length ends within the data. Other bytes there are the head
// line's own: "#!" and text never read as such a header.
uint64_t head_line_start(const AppendedData& data, const EndSearch& search)
{
    uint64_t table = (data.start + 7) / 8 * 8;
    size_t padding = static_cast<size_t>(table - data.start);
    unsigned char bytes[most_padding + certificate_header_bytes] = {};
    if (data.end - data.start < padding + certificate_header_bytes ||
        !read_bytes(search, data.start, bytes, padding + certificate_header_bytes))
        return data.start;
    for (size_t i = 0; i < padding; ++i)
        if (bytes[i] != 0)
            return data.start;
    const unsigned char* header = bytes + padding;
    uint32_t length = read_u32(header);
    uint32_t revision = read_u16(header + 4);
    uint32_t type = read_u16(header + 6);
    if (length < certificate_header_bytes || length > data.end - table ||
        (revision != certificate_revision_1 && revision != certificate_revision_2) || type == 0 ||
        type > last_certificate_type)
        return data.start;
    return table + length;
}

// The head line, head_size bytes from start; head holds its first bytes.
// last_byte is the one right before the archive. Every byte before the
// final LF (or CR LF) is read, in pieces after the first, for a line end.
const wchar_t* check_head(const EndSearch& search, uint64_t start, uint64_t head_size, const ArchiveHead& head,
                          unsigned char last_byte)
{
    if (head.length < 2 || head.bytes[0] != '#' || head.bytes[1] != '!')
        return L"the head line does not begin with '#!'";
    if (last_byte != '\n')
        return fault_head_end;
    uint64_t text_end = head_size - 1;  // the final LF
    const unsigned char* piece = head.bytes;
    size_t piece_length = head.length;
    unsigned char later_piece[script_head_capacity];
    for (uint64_t at = 0; at < text_end; at += piece_length) {
        if (at > 0) {
            uint64_t rest = text_end - at;
            piece_length = rest < sizeof later_piece ? static_cast<size_t>(rest) : sizeof later_piece;
            if (!read_bytes(search, start + at, later_piece, piece_length))
                return fault_unreadable;
            piece = later_piece;
        }
        for (size_t i = 0; i < piece_length && at + i < text_end; ++i) {
            bool final_cr = piece[i] == '\r' && at + i + 1 == text_end;
            if ((piece[i] == '\n' || piece[i] == '\r') && !final_cr)
                return fault_head_end;
        }
    }
    if (head_size > script_head_capacity)
        return fault_head_too_long;
    return nullptr;
}

// Where the optional header and the section table lie in the image's headers.
struct ImageHeaders {
    const OptionalHeaderLayout* layout;
    size_t optional;
    size_t optional_size;
    size_t sections;
    size_t section_count;
};

// False when the headers are no PE image's, or do not hold its section table.
bool read_image_headers(const unsigned char* headers, size_t headers_size, ImageHeaders* image)
{
    if (headers_size < nt_headers_offset_at + 4 || headers[0] != 'M' || headers[1] != 'Z')
        return false;
    size_t nt_headers = read_u32(headers + nt_headers_offset_at);
    if (nt_headers > headers_size || headers_size - nt_headers < file_header_bytes ||
        read_u32(headers + nt_headers) != pe_signature)
        return false;
    image->section_count = read_u16(headers + nt_headers + 6);
    image->optional_size = read_u16(headers + nt_headers + 20);
    image->optional = nt_headers + file_header_bytes;
    if (headers_size - image->optional < image->optional_size || image->optional_size < 64)
        return false;
    const OptionalHeaderLayout* layout = optional_header_layouts;
    while (layout->magic != 0 && layout->magic != read_u16(headers + image->optional))
        ++layout;
    if (layout->magic == 0 || image->optional_size < layout->directory_count_at + 4)
        return false;
    image->layout = layout;
    image->sections = image->optional + image->optional_size;
    return (headers_size - image->sections) / section_header_bytes >= image->section_count;
}

// Where the last section's raw data ends, or the headers if later.
uint64_t image_end(const unsigned char* headers, const ImageHeaders& image)
{
    uint64_t end = read_u32(headers + image.optional + 60);  // SizeOfHeaders
    for (size_t i = 0; i < image.section_count; ++i) {
        const unsigned char* section = headers + image.sections + section_header_bytes * i;
        uint64_t raw_size = read_u32(section + 16);
        uint64_t raw_end = read_u32(section + 20) + raw_size;
        if (raw_size != 0 && raw_end > end)
            end = raw_end;
    }
    return end;
}

// The archive's end record, found in the last bytes of the data, which
// search then holds; nullptr when it is one that the launcher reads.
const wchar_t* read_end_record(const AppendedData& data, EndSearch* search, uint64_t* end_record)
{
    uint64_t data_size = data.end - data.start;
    search->length = data_size < end_search_bytes ? static_cast<size_t>(data_size) : end_search_bytes;
    search->offset = data.end - search->length;
    if (read_launcher_file(search->offset, search->bytes, search->length) != search->length)
        return fault_unreadable;
    size_t found = 0;
    if (!find_end_record(search->bytes, search->length, &found))
        return L"no zip end record at its end";
    const unsigned char* record = search->bytes + found;
    *end_record = search->offset + found;

    if (read_u16(record + 4) != 0 || read_u16(record + 6) != 0 || read_u16(record + 8) != read_u16(record + 10))
        return L"the archive spans several disks";
    if (*end_record - data.start >= zip64_locator_bytes) {
        unsigned char locator[4];
        if (!read_bytes(*search, *end_record - zip64_locator_bytes, locator, sizeof locator))
            return fault_unreadable;
        if (read_u32(locator) == zip64_locator_signature)
            return L"the archive has ZIP64 records, which are not read";
    }
    if (read_u16(record + 10) == 0)
        return L"the archive holds no files";
    return nullptr;
}

// The file offsets of the central directory and of the archive's first
// entry: its offset in the directory's first entry, from the base of the
// offsets (the archive's start, or the file's), which the directory's place
// gives.
const wchar_t* find_first_entry(const AppendedData& data, const EndSearch& search, uint64_t end_record,
                                uint64_t* directory, uint64_t* archive_start)
{
    const unsigned char* record = search.bytes + (end_record - search.offset);
    uint64_t directory_size = read_u32(record + 12);
    uint64_t directory_offset = read_u32(record + 16);
    if (directory_size < directory_entry_bytes || directory_size > end_record - data.start)
        return fault_directory_outside;
    *directory = end_record - directory_size;
    if (directory_offset > *directory)
        return fault_directory_outside;
    unsigned char entry[directory_entry_bytes];
    if (!read_bytes(search, *directory, entry, sizeof entry))
        return fault_unreadable;
    if (read_u32(entry) != directory_entry_signature)
        return L"the archive's central directory is damaged";
    *archive_start = *directory - directory_offset + read_u32(entry + 42);
    return nullptr;
}

}  // namespace

bool find_appended_data(const unsigned char* headers, size_t headers_size, uint64_t file_size, AppendedData* data)
{
    ImageHeaders image;
    if (!read_image_headers(headers, headers_size, &image))
        return false;
    uint64_t end_of_image = image_end(headers, image);
    uint64_t start = end_of_image;
    uint64_t end = file_size;
    size_t security = image.layout->directories_at + 8 * security_directory;
    if (read_u32(headers + image.optional + image.layout->directory_count_at) > security_directory &&
        image.optional_size >= security + 8) {
        uint64_t table = read_u32(headers + image.optional + security);
        uint64_t table_size = read_u32(headers + image.optional + security + 4);
        if (table_size != 0 && table == (end_of_image + 7) / 8 * 8)
            start = table + table_size;
        else if (table_size != 0 && table + table_size == file_size && table > end_of_image)
            end = table;
    }
    if (start >= end)
        return false;
    data->start = start;
    data->end = end;
    return true;
}

const wchar_t* read_archive_head(const AppendedData& data, ArchiveHead* head)
{
    static EndSearch search;  // 64 KiB: not on the stack
    uint64_t end_record = 0;
    uint64_t directory = 0;
    uint64_t archive_start = 0;
    const wchar_t* fault = read_end_record(data, &search, &end_record);
    if (fault == nullptr)
        fault = find_first_entry(data, search, end_record, &directory, &archive_start);
    if (fault != nullptr)
        return fault;
    uint64_t head_start = head_line_start(data, search);
    if (archive_start == head_start)
        return L"no head line before the archive";
    if (archive_start < head_start || archive_start > directory || directory - archive_start < local_header_bytes)
        return fault_first_entry_outside;
    // The head line's last byte and the local header's signature.
    unsigned char around_start[5];
    if (!read_bytes(search, archive_start - 1, around_start, sizeof around_start))
        return fault_unreadable;
    if (read_u32(around_start + 1) != local_header_signature)
        return L"the archive's first entry is damaged";

    uint64_t head_size = archive_start - head_start;
    head->length = head_size < script_head_capacity ? static_cast<size_t>(head_size) : script_head_capacity;
    if (!read_bytes(search, head_start, head->bytes, head->length))
        return fault_unreadable;
    head->head_start = head_start;
    head->archive_start = archive_start;
    head->end_record = end_record;
    return check_head(search, head_start, head_size, *head, around_start[0]);
}
