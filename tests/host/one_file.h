// SPDX-License-Identifier: MIT
// Launcher files for one-file commands, composed in memory for archive_test
// and the archive fuzz target: a small image (its headers and one section,
// described by a section table and a security directory as the launcher's
// own are), then whatever is appended, with a certificate table wherever a
// signing tool would put one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct FileBytes {
    static constexpr size_t capacity = 1 << 17;
    unsigned char data[capacity];
    size_t size;

    // What does not fit is dropped.
    void add(const void* bytes, size_t count)
    {
        if (count > capacity - size)
            count = capacity - size;
        memcpy(data + size, bytes, count);
        size += count;
    }
    void add_text(const char* text) { add(text, strlen(text)); }
    void add_u16(uint32_t value)
    {
        unsigned char bytes[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
        add(bytes, 2);
    }
    void add_u32(uint32_t value)
    {
        add_u16(value & 0xFFFF);
        add_u16(value >> 16);
    }
    void add_repeated(unsigned char byte, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            add(&byte, 1);
    }
    void put_u32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
};

// The image: 512 bytes of headers (a PE32 optional header with 16
// directories, one section) and the section's 512 bytes of raw data.
constexpr size_t image_bytes = 1024;
constexpr size_t nt_headers_at = 64;
constexpr size_t optional_header_at = nt_headers_at + 24;
constexpr size_t security_directory_at = optional_header_at + 96 + 8 * 4;

inline void add_image(FileBytes& file)
{
    file.size = 0;
    file.add_text("MZ");
    file.add_repeated(0, 0x3C - 2);
    file.add_u32(nt_headers_at);
    file.add_text("PE");
    file.add_u16(0);
    file.add_u16(0x14C);  // x86
    file.add_u16(1);      // one section
    file.add_repeated(0, 12);
    file.add_u16(224);  // the optional header's size
    file.add_u16(0x0102);
    file.add_u16(0x10B);  // PE32
    file.add_repeated(0, 58);
    file.add_u32(512);  // SizeOfHeaders
    file.add_repeated(0, 92 - 64);
    file.add_u32(16);  // data directories
    file.add_repeated(0, 16 * 8);
    file.add_text(".text");
    file.add_repeated(0, 3);
    file.add_u32(512);     // virtual size
    file.add_u32(0x1000);  // virtual address
    file.add_u32(512);     // raw data size
    file.add_u32(512);     // raw data offset
    file.add_repeated(0, 16);
    file.add_repeated(0, 512 - file.size);
    file.add_repeated(0xCC, 512);
}

// Pads the file with zeros to a multiple of 8 bytes, then adds a table of
// size bytes there (a WIN_CERTIFICATE header and filler) and names it in the
// security directory.
inline void add_certificate_table(FileBytes& file, size_t size)
{
    file.add_repeated(0, (8 - file.size % 8) % 8);
    file.put_u32(security_directory_at, static_cast<uint32_t>(file.size));
    file.put_u32(security_directory_at + 4, static_cast<uint32_t>(size));
    file.add_u32(static_cast<uint32_t>(size));
    file.add_u16(0x0200);
    file.add_u16(0x0002);
    file.add_repeated(0x30, size - 8);
}
