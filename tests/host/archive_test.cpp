// SPDX-License-Identifier: MIT
// One-file commands: what follows the launcher's image, read as the
// launcher reads it, in files composed here byte by byte (one_file.h) with a
// stored zip archive of one entry: the shapes that packaging tools write, the
// faults that each check exists for, and every truncation of a good file.

#include "check.h"
#include "fakes.h"
#include "one_file.h"

#include "script/appended_archive.h"

namespace {

enum Certificate { no_certificate, signed_before_appending, signed_after_appending, signed_before_and_after };

// What a case changes in the archive (or in what follows it).
enum Variant {
    plain,
    large_entry,           // 70000 bytes stored: the head and first entry lie before the end's last 65557 bytes
    no_archive,            // junk where the archive should be
    head_only,             // nothing after the head line
    trailing_zeros,        // 8 zero bytes after the end record, one more than alignment padding
    no_entries,
    second_disk,
    zip64_locator,         // a ZIP64 end record locator right before the end record
    directory_past_start,  // the recorded directory offset lies beyond where it is
    directory_too_large,   // a directory size that reaches back before the data
    entry_in_image,        // the first entry's offset points into the image
    entry_at_directory,    // the first entry's offset points at the central directory
    directory_entry,       // the central directory entry's signature
    local_header,          // the first entry's signature
};

struct ArchiveCase {
    const char* what;
    const char* head;  // "longN" stands for x's that make the head N bytes, behind "#!" when it comes first
    Certificate certificate;
    bool from_file_start;  // offsets counted from the file's start, not the archive's
    const char* comment;
    Variant variant;
    const wchar_t* fault;  // nullptr: a one-file command
    size_t head_length;    // of one: the bytes handed on as its script head
};

constexpr const wchar_t* head_end = L"the head line does not end right before the archive";
constexpr const wchar_t* head_too_long = L"the head line is longer than 2048 bytes";

const ArchiveCase archive_cases[] = {
    {"stored, LF, offsets from the archive's start", "#!python3\n", no_certificate, false, "", plain, nullptr, 10},
    {"offsets from the file's start", "#!python3\n", no_certificate, true, "", plain, nullptr, 10},
    {"an archive comment", "#!python3\n", no_certificate, false, "a comment", plain, nullptr, 10},
    {"CR LF", "#!python3\r\n", no_certificate, true, "", plain, nullptr, 11},
    {"signed before appending", "#!python3\n", signed_before_appending, false, "", plain, nullptr, 10},
    {"signed after appending, the table behind padding", "#!python3\n", signed_after_appending, true, "odd",
     plain, nullptr, 10},
    // The security directory names only the later table: the first is
    // known by its header at the image's end.
    {"signed before appending and again after", "#!python3\n", signed_before_and_after, false, "", plain, nullptr,
     10},
    {"signed twice, offsets from the file's start", "#!python3\r\n", signed_before_and_after, true, "", plain,
     nullptr, 11},
    // The head line is handed on whole: at most 2048 bytes, its line end included.
    {"a head of 2048 bytes ending in LF", "long2048\n", no_certificate, false, "", plain, nullptr, 2048},
    {"a head of 2048 bytes ending in CR LF", "long2048\r\n", no_certificate, false, "", plain, nullptr, 2048},
    {"a head of 2049 bytes ending in LF", "long2049\n", no_certificate, false, "", plain, head_too_long, 0},
    {"a head of 2049 bytes ending in CR LF", "long2049\r\n", no_certificate, true, "", plain, head_too_long, 0},
    {"a head of 3000 bytes", "long3000\n", signed_before_appending, false, "", plain, head_too_long, 0},
    // Checked to its end, however long: a line end before the last is damage.
    {"a head of 3000 bytes with a line end in its first 2048", "#!python3\nlong3000\n", no_certificate, false, "",
     plain, head_end, 0},
    {"a second line after the first 2048 bytes", "long3000\nimport sys\n", no_certificate, false, "", plain,
     head_end, 0},
    {"a CR after the first 2048 bytes", "long3000\r-u\n", no_certificate, true, "", plain, head_end, 0},
    {"no head line", "", no_certificate, false, "", plain, L"no head line before the archive", 0},
    {"no #!", "python3\n", no_certificate, false, "", plain, L"the head line does not begin with '#!'", 0},
    {"# alone", "#\n", no_certificate, false, "", plain, L"the head line does not begin with '#!'", 0},
    {"'!' second without '#' first", "!!python3\n", no_certificate, false, "", plain,
     L"the head line does not begin with '#!'", 0},
    {"no line end", "#!python3", no_certificate, false, "", plain, head_end, 0},
    {"a lone CR", "#!python3\r", no_certificate, false, "", plain, head_end, 0},
    {"two lines", "#!python3\nimport sys\n", no_certificate, false, "", plain, head_end, 0},
    {"a CR inside the line", "#!python3\r-u\n", no_certificate, false, "", plain, head_end, 0},
    {"an entry of 70000 bytes", "#!python3\n", no_certificate, true, "", large_entry, nullptr, 10},
    {"junk and no archive", "#!python3\n", no_certificate, false, "", no_archive, L"no zip end record at its end", 0},
    {"a head line alone", "#!python3\n", no_certificate, false, "", head_only, L"no zip end record at its end", 0},
    {"8 zero bytes after the archive", "#!python3\n", no_certificate, false, "", trailing_zeros,
     L"no zip end record at its end", 0},
    {"no entries", "#!python3\n", no_certificate, false, "", no_entries, L"the archive holds no files", 0},
    {"a second disk", "#!python3\n", no_certificate, false, "", second_disk, L"the archive spans several disks", 0},
    {"ZIP64", "#!python3\n", no_certificate, false, "", zip64_locator,
     L"the archive has ZIP64 records, which are not read", 0},
    {"a directory offset past the directory", "#!python3\n", no_certificate, true, "", directory_past_start,
     L"the archive's central directory lies outside the data", 0},
    {"a directory larger than the data", "#!python3\n", no_certificate, false, "", directory_too_large,
     L"the archive's central directory lies outside the data", 0},
    {"a first entry inside the image", "#!python3\n", no_certificate, true, "", entry_in_image,
     L"the archive's first entry lies outside the data", 0},
    {"a first entry where the central directory begins", "#!python3\n", no_certificate, true, "",
     entry_at_directory, L"the archive's first entry lies outside the data", 0},
    {"a damaged directory entry", "#!python3\n", no_certificate, false, "", directory_entry,
     L"the archive's central directory is damaged", 0},
    {"a damaged local header", "#!python3\n", no_certificate, false, "", local_header,
     L"the archive's first entry is damaged", 0},
};

const char* head_text(const char* head, char* long_head, size_t capacity)
{
    const char* long_at = strstr(head, "long");
    if (long_at == nullptr)
        return head;
    char* after = nullptr;
    size_t size = strtoul(long_at + 4, &after, 10);
    const char* before = long_at == head ? "#!" : head;
    size_t before_length = long_at == head ? 2 : static_cast<size_t>(long_at - head);
    size_t after_length = strlen(after);
    if (size >= capacity || before_length + after_length > size)
        abort();
    memcpy(long_head, before, before_length);
    memset(long_head + before_length, 'x', size - before_length - after_length);
    memcpy(long_head + size - after_length, after, after_length + 1);
    return long_head;
}

// One stored entry, __main__.py, with its local header, central directory
// entry and end record.
void add_archive(FileBytes& file, const ArchiveCase& row)
{
    if (row.variant == no_archive)
        file.add_text("print('no archive here')\n");
    if (row.variant == no_archive || row.variant == head_only)
        return;
    const char name[] = "__main__.py";
    static char content[70001];
    memset(content, '#', sizeof content - 1);
    content[row.variant == large_entry ? 70000 : 15] = 0;
    uint32_t content_bytes = static_cast<uint32_t>(strlen(content));
    size_t base = row.from_file_start ? 0 : file.size;
    size_t local = file.size;
    file.add_u32(row.variant == local_header ? 0x04034B51 : 0x04034B50);
    file.add_u16(20);
    file.add_repeated(0, 12);                  // flags, method (stored), time, date, CRC (not checked)
    file.add_u32(content_bytes);
    file.add_u32(content_bytes);
    file.add_u16(sizeof name - 1);
    file.add_u16(0);
    file.add_text(name);
    file.add_text(content);

    size_t directory = file.size;
    int entries = row.variant == no_entries ? 0 : 1;
    if (entries == 1) {
        file.add_u32(row.variant == directory_entry ? 0x02014B51 : 0x02014B50);
        file.add_u16(20);
        file.add_u16(20);
        file.add_repeated(0, 12);
        file.add_u32(content_bytes);
        file.add_u32(content_bytes);
        file.add_u16(sizeof name - 1);
        file.add_repeated(0, 12);  // extra and comment lengths, disk, attributes
        file.add_u32(row.variant == entry_in_image       ? 100
                     : row.variant == entry_at_directory ? static_cast<uint32_t>(directory - base)
                                                         : static_cast<uint32_t>(local - base));
        file.add_text(name);
    }
    size_t directory_size = file.size - directory;
    if (row.variant == zip64_locator) {
        file.add_u32(0x07064B50);
        file.add_repeated(0, 16);
    }
    file.add_u32(0x06054B50);
    file.add_u16(row.variant == second_disk ? 1 : 0);
    file.add_u16(0);
    file.add_u16(static_cast<uint32_t>(entries));
    file.add_u16(static_cast<uint32_t>(entries));
    file.add_u32(static_cast<uint32_t>(row.variant == directory_too_large ? file.size : directory_size));
    file.add_u32(static_cast<uint32_t>(directory - base + (row.variant == directory_past_start ? 1 : 0)));
    file.add_u16(static_cast<uint32_t>(strlen(row.comment)));
    file.add_text(row.comment);
    if (row.variant == trailing_zeros)
        file.add_repeated(0, 8);
}

FileBytes file;

void compose(const ArchiveCase& row)
{
    static char long_head[3001];
    add_image(file);
    if (row.certificate == signed_before_appending || row.certificate == signed_before_and_after)
        add_certificate_table(file, 1024);
    file.add_text(head_text(row.head, long_head, sizeof long_head));
    add_archive(file, row);
    if (row.certificate == signed_after_appending || row.certificate == signed_before_and_after)
        add_certificate_table(file, 1024);
}

// The outcome for the first size bytes of the file, as the launcher would see that file.
const wchar_t* read_file(size_t size, bool* appended, ArchiveHead* head)
{
    fake_set_launcher_file(file.data, size);
    AppendedData data;
    *appended = find_appended_data(file.data, image_bytes, size, &data);
    return *appended ? read_archive_head(data, head) : nullptr;
}

void test_archive_cases()
{
    for (const ArchiveCase& row : archive_cases) {
        compose(row);
        bool appended = false;
        static ArchiveHead head;
        const wchar_t* fault = read_file(file.size, &appended, &head);
        CHECK(appended, "%s: no appended data found", row.what);
        CHECK_TEXT(fault, row.fault, row.what);
        if (row.fault != nullptr || fault != nullptr)
            continue;
        CHECK(head.length == row.head_length, "%s: head of %zu bytes", row.what, head.length);
        bool signed_before = row.certificate == signed_before_appending || row.certificate == signed_before_and_after;
        size_t head_at = signed_before ? image_bytes + 1024 : image_bytes;
        CHECK(head.head_start == head_at, "%s: head at %llu", row.what,
              static_cast<unsigned long long>(head.head_start));
        CHECK(memcmp(head.bytes, file.data + head_at, head.length) == 0, "%s: head bytes", row.what);
        CHECK(memcmp(file.data + head.archive_start, "PK\3\4", 4) == 0, "%s: archive at %llu", row.what,
              static_cast<unsigned long long>(head.archive_start));
        CHECK(memcmp(file.data + head.end_record, "PK\5\6", 4) == 0, "%s: end record at %llu", row.what,
              static_cast<unsigned long long>(head.end_record));
    }
}

// Nothing but the image, or the image and its certificate table: as without data.
void test_nothing_appended()
{
    bool appended = true;
    static ArchiveHead head;
    add_image(file);
    read_file(file.size, &appended, &head);
    CHECK(!appended, "the image alone");
    add_certificate_table(file, 1024);
    read_file(file.size, &appended, &head);
    CHECK(!appended, "the image and its certificate table");
    // Headers cut short of the section table give no image end to compare with.
    AppendedData data;
    CHECK(!find_appended_data(file.data, optional_header_at + 224, 1 << 20, &data), "headers cut short");
}

// ---- the image's end, from section tables and optional headers that mingw
// does not write

struct RawSection {
    uint32_t offset;  // PointerToRawData
    uint32_t size;    // SizeOfRawData
};

struct ImageEndCase {
    const char* what;
    uint32_t optional_size;   // of the PE32 optional header, whose security directory begins at byte 128
    RawSection sections[3];   // ends with {0, 0}
    uint32_t table;           // the security directory
    uint32_t table_size;
    uint64_t file_size;
    bool appended;
    uint64_t start;
    uint64_t end;
};

constexpr uint32_t pe32_security_at = 96 + 8 * 4;

const ImageEndCase image_end_cases[] = {
    {"a section of raw size 0 after the last one with data, its offset past the data", 224,
     {{512, 512}, {0x4000, 0}, {0, 0}}, 0, 0, 2048, true, 1024, 2048},
    {"the section whose data ends last comes first", 224, {{1024, 512}, {512, 512}, {0, 0}}, 0, 0, 2048, true, 1536,
     2048},
    // The directory's last byte would be the section table's first: it is
    // not read, and the size it would give passes the file's end.
    {"an optional header that ends 7 bytes after the security directory's start", pe32_security_at + 7,
     {{512, 512}, {0, 0}, {0, 0}}, 1024, 0x40, 2048, true, 1024, 2048},
    {"one that ends 8 bytes after it: the table at the image's end is read", pe32_security_at + 8,
     {{512, 512}, {0, 0}, {0, 0}}, 1024, 0x40, 2048, true, 1088, 2048},
};

void test_image_ends()
{
    for (const ImageEndCase& row : image_end_cases) {
        static unsigned char headers[4096];
        memset(headers, 0, sizeof headers);
        FileBytes& at = file;
        add_image(at);  // the headers of one_file.h, then this row's own fields over them
        memcpy(headers, at.data, 512);
        size_t optional = optional_header_at;
        int section_count = 0;
        while (row.sections[section_count].offset != 0 || row.sections[section_count].size != 0)
            ++section_count;
        headers[nt_headers_at + 6] = static_cast<unsigned char>(section_count);
        headers[nt_headers_at + 20] = static_cast<unsigned char>(row.optional_size);
        headers[nt_headers_at + 21] = static_cast<unsigned char>(row.optional_size >> 8);
        for (int i = 0; i < 4; ++i) {
            headers[optional + pe32_security_at + i] = static_cast<unsigned char>(row.table >> (8 * i));
            headers[optional + pe32_security_at + 4 + i] = static_cast<unsigned char>(row.table_size >> (8 * i));
        }
        // The section table follows the optional header, over whatever of
        // the directories lies beyond its end.
        unsigned char* section = headers + optional + row.optional_size;
        memset(section, 0, 3 * 40);
        for (int i = 0; i < section_count; ++i, section += 40) {
            memcpy(section, ".text", 5);
            for (int k = 0; k < 4; ++k) {
                section[16 + k] = static_cast<unsigned char>(row.sections[i].size >> (8 * k));
                section[20 + k] = static_cast<unsigned char>(row.sections[i].offset >> (8 * k));
            }
        }
        AppendedData data = {0, 0};
        bool appended = find_appended_data(headers, sizeof headers, row.file_size, &data);
        CHECK(appended == row.appended, "%s: appended %d", row.what, appended);
        if (appended && row.appended)
            CHECK(data.start == row.start && data.end == row.end, "%s: data from %llu to %llu", row.what,
                  static_cast<unsigned long long>(data.start), static_cast<unsigned long long>(data.end));
    }
}

// ---- what lies at the data's start: a certificate table, or the head line

struct LeadingTableCase {
    const char* what;
    uint32_t length;  // the header's dwLength; the table holds 64 bytes whatever it says
    uint32_t revision;
    uint32_t type;
    const wchar_t* fault;  // nullptr: a table, passed over, and the head line behind it
};

constexpr const wchar_t* no_head_line_start = L"the head line does not begin with '#!'";

const LeadingTableCase leading_table_cases[] = {
    {"revision 2.0, signed data", 64, 0x0200, 2, nullptr},
    {"revision 1.0, an X.509 certificate", 64, 0x0100, 1, nullptr},
    {"type 4, the last there is", 64, 0x0200, 4, nullptr},
    {"an unknown revision", 64, 0x0300, 2, no_head_line_start},
    {"type 0", 64, 0x0200, 0, no_head_line_start},
    {"type 5", 64, 0x0200, 5, no_head_line_start},
    {"a length shorter than the header", 4, 0x0200, 2, no_head_line_start},
    {"a length past the data's end", 0x7FFFFFF8, 0x0200, 2, no_head_line_start},
};

// The image, a certificate table's header that no security directory names
// (the data of a launcher signed before, appended to and signed again
// begins so) and 56 bytes of filler, then the head line and the archive.
void test_leading_tables()
{
    for (const LeadingTableCase& row : leading_table_cases) {
        add_image(file);
        file.add_u32(row.length);
        file.add_u16(row.revision);
        file.add_u16(row.type);
        file.add_repeated(0x30, 56);
        file.add_text("#!python3\n");
        add_archive(file, archive_cases[0]);
        bool appended = false;
        static ArchiveHead head;
        const wchar_t* fault = read_file(file.size, &appended, &head);
        CHECK(appended, "%s: no appended data found", row.what);
        CHECK_TEXT(fault, row.fault, row.what);
        if (fault == nullptr && row.fault == nullptr)
            CHECK(head.head_start == image_bytes + 64 && head.length == 10, "%s: head at %llu", row.what,
                  static_cast<unsigned long long>(head.head_start));
    }
}

// A file that is shorter than its size said (changed while it was read)
// reads as unreadable, never as what the bytes before would make.
void test_short_read()
{
    compose(archive_cases[0]);
    fake_set_launcher_file(file.data, file.size - 1);
    AppendedData data;
    bool appended = find_appended_data(file.data, image_bytes, file.size, &data);
    static ArchiveHead head;
    CHECK(appended, "a short read: no appended data found");
    CHECK_TEXT(read_archive_head(data, &head), L"it cannot be read", "a short read");
}

// No cut of a good file is a one-file command: the end record's comment
// ends at the end of the data, and a cut makes it reach beyond.
void test_truncations()
{
    const ArchiveCase* good[] = {&archive_cases[2], &archive_cases[3]};
    for (const ArchiveCase* row : good) {
        compose(*row);
        size_t whole = file.size;
        for (size_t size = image_bytes + 1; size < whole; ++size) {
            bool appended = false;
            static ArchiveHead head;
            const wchar_t* fault = read_file(size, &appended, &head);
            CHECK(appended && fault != nullptr, "%s cut to %zu bytes: accepted", row->what, size);
        }
    }
}

}  // namespace

int main()
{
    test_archive_cases();
    test_nothing_appended();
    test_image_ends();
    test_leading_tables();
    test_short_read();
    test_truncations();
    return check_result("archive_test");
}
