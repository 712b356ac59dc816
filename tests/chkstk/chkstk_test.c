// SPDX-License-Identifier: MIT
// Test of the ARM64 stack probe __chkstk (src/core/chkstk_arm64.S), built as
// a freestanding aarch64 Linux program and run under qemu-aarch64.
//
// The probed area is a run of inaccessible pages below one writable page
// that holds the fake stack pointer. A SIGSEGV handler records each faulting
// address and opens that page, so the recorded list is exactly the order in
// which __chkstk touched the pages. Each case gives the allocation size in
// x15 and where sp sits in its page, and expects one probe at sp - 4096*k
// for every whole page of the allocation, top down, and nothing else; and
// every register but x16 and x17 back unchanged.

typedef unsigned long u64;

enum { page_size = 4096, probed_pages = 40, max_faults = 64 };

// -- Linux system calls ----------------------------------------------------

static long system_call(long number, long a, long b, long c, long d, long e, long f) {
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    register long x4 __asm__("x4") = e;
    register long x5 __asm__("x5") = f;
    __asm__ volatile("svc #0"
                     : "+r"(x0)
                     : "r"(x8), "r"(x1), "r"(x2), "r"(x3), "r"(x4), "r"(x5)
                     : "memory");
    return x0;
}

enum {
    sys_sigaltstack = 132, sys_rt_sigaction = 134, sys_write = 64, sys_exit_group = 94,
    sys_mmap = 222, sys_mprotect = 226,
};
enum { prot_none = 0, prot_read = 1, prot_write = 2 };
enum { map_private = 0x02, map_anonymous = 0x20 };
enum { sigsegv = 11, sa_siginfo = 0x4, sa_onstack = 0x08000000, sa_restorer = 0x04000000 };

struct kernel_sigaction {
    void (*handler)(int, void*, void*);
    u64 flags;
    void (*restorer)(void);
    u64 mask;
};

struct signal_stack {
    void* base;
    int flags;
    u64 size;
};

void* memset(void* destination, int value, u64 size) {
    unsigned char* bytes = (unsigned char*)destination;
    for (u64 i = 0; i < size; i++) bytes[i] = (unsigned char)value;
    return destination;
}

void* memcpy(void* destination, const void* source, u64 size) {
    unsigned char* to = (unsigned char*)destination;
    const unsigned char* from = (const unsigned char*)source;
    for (u64 i = 0; i < size; i++) to[i] = from[i];
    return destination;
}

static void write_text(const char* text) {
    u64 length = 0;
    while (text[length]) length++;
    system_call(sys_write, 1, (long)text, (long)length, 0, 0, 0);
}

static void write_number(u64 value) {
    char digits[24];
    int at = 23;
    digits[at] = 0;
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    write_text(digits + at);
}

static void write_signed(long value) {
    if (value < 0) {
        write_text("-");
        write_number((u64)-value);
    } else {
        write_number((u64)value);
    }
}

// -- The probed area and the fault log ---------------------------------------

extern void run_chkstk(u64 units, u64 stack_top);
extern void rt_sigreturn_trampoline(void);

static u64 area_base;  // probed_pages inaccessible pages, then the writable page
static u64 top_page;
static u64 faults[max_faults];
static int fault_count;
static int fault_outside;

static void on_fault(int signal, void* info, void* context) {
    (void)signal;
    (void)context;
    u64 address = *(u64*)((char*)info + 16);  // siginfo_t.si_addr
    if (address < area_base || address >= top_page || fault_count == max_faults) {
        fault_outside = 1;
        write_text("fault outside the probed area; giving up\n");
        system_call(sys_exit_group, 3, 0, 0, 0, 0, 0);
    }
    faults[fault_count++] = address;
    system_call(sys_mprotect, (long)(address & ~(u64)(page_size - 1)), page_size,
                prot_read | prot_write, 0, 0, 0);
}

static u64 register_pattern(int n) {
    return 0x5A5A000000000000ul | ((u64)n << 32) | (u64)n;
}

// -- The cases ----------------------------------------------------------------

struct probe_case {
    u64 units;       // x15: the allocation in 16-byte units
    u64 sp_offset;   // where sp sits above the start of its page (16-aligned)
};

static const struct probe_case cases[] = {
    {0, 2048},        // nothing to allocate: no probe
    {1, 2048},        // 16 bytes
    {255, 2048},      // 4080 bytes: less than a page, no probe
    {256, 0},         // exactly one page, sp on a page boundary
    {256, 2048},      // exactly one page, sp mid-page
    {257, 3824},      // a page and 16 bytes
    {512, 16},        // two pages
    {1000, 1024},     // 16000 bytes: three whole pages
    {4096, 2048},     // 64 KiB: sixteen pages, in order
    {8192, 3824},     // 128 KiB: thirty-two pages
    {0, 0},
};

static int run_case(const struct probe_case* c) {
    u64 sp = top_page + c->sp_offset;
    system_call(sys_mprotect, (long)area_base, (long)probed_pages * page_size, prot_none, 0, 0, 0);
    fault_count = 0;
    run_chkstk(c->units, sp);

    int ok = 1;
    u64 expected_probes = c->units * 16 / page_size;
    if ((u64)fault_count != expected_probes) ok = 0;
    for (int k = 0; ok && k < fault_count; k++) {
        if (faults[k] != sp - (u64)(k + 1) * page_size) ok = 0;
    }
    if (!ok) {
        write_text("x15=");
        write_number(c->units);
        write_text(": expected ");
        write_number(expected_probes);
        write_text(" probes at sp - 4096*k, got");
        for (int k = 0; k < fault_count; k++) {
            write_text(" sp");
            write_signed((long)(faults[k] - sp));
        }
        write_text("\n");
    }

    const u64* after = (const u64*)sp;  // x0..x28, then sp, as stored by run_chkstk
    for (int n = 0; n <= 28; n++) {
        if (n == 16 || n == 17) continue;  // the routine's scratch registers
        u64 expected = n == 15 ? c->units : register_pattern(n);
        if (after[n] != expected) {
            write_text("x15=");
            write_number(c->units);
            write_text(": register x");
            write_number((u64)n);
            write_text(" changed\n");
            ok = 0;
        }
    }
    if (after[29] != sp) {
        write_text("x15=");
        write_number(c->units);
        write_text(": sp changed\n");
        ok = 0;
    }
    return ok;
}

int main(void) {
    long area = system_call(sys_mmap, 0, (long)(probed_pages + 1) * page_size, prot_none,
                            map_private | map_anonymous, -1, 0);
    if (area < 0 && area > -4096) {
        write_text("mmap failed\n");
        return 2;
    }
    area_base = (u64)area;
    top_page = area_base + (u64)probed_pages * page_size;
    system_call(sys_mprotect, (long)top_page, page_size, prot_read | prot_write, 0, 0, 0);

    static char alternate_stack[64 * 1024];
    struct signal_stack stack = {alternate_stack, 0, sizeof alternate_stack};
    system_call(sys_sigaltstack, (long)&stack, 0, 0, 0, 0, 0);
    struct kernel_sigaction action = {on_fault, sa_siginfo | sa_onstack | sa_restorer,
                                      rt_sigreturn_trampoline, 0};
    if (system_call(sys_rt_sigaction, sigsegv, (long)&action, 0, 8, 0, 0) != 0) {
        write_text("sigaction failed\n");
        return 2;
    }

    int passed = 0, failed = 0;
    for (const struct probe_case* c = cases; c->units || c->sp_offset; c++) {
        if (run_case(c)) passed++;
        else failed++;
    }
    write_text("chkstk: ");
    write_number((u64)passed);
    write_text(" passed, ");
    write_number((u64)failed);
    write_text(" failed\n");
    return failed ? 1 : 0;
}
