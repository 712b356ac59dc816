// SPDX-License-Identifier: MIT
// __chkstk for ARM64 Windows: the stack probe that the compiler calls before
// it moves sp down by a page or more (a large frame or alloca). Windows
// commits a thread's stack one guard page at a time, so the pages of the new
// area must be touched in order, from the top down, none skipped.
//
// In:  x15 = size of the allocation in units of 16 bytes.
// The caller itself moves sp afterwards. Only x16, x17 and the condition
// flags change, which is what the compiler expects of this routine; x15 and
// every other register are kept.
//
// Probes one address in each whole page of [sp - 16*x15, sp): sp - 4096,
// sp - 8192, ... as long as it lies inside the allocation. A remainder of
// less than a page is left for the caller's own first access, which then
// reaches at most the next page, the guard page.

        .text
        .p2align 2
        .globl  __chkstk
#if defined(__ELF__)
        .type   __chkstk, %function
#else
        .def    __chkstk
        .scl    2
        .type   32
        .endef
#endif
__chkstk:
        lsl     x16, x15, #4            // bytes still to be probed
        mov     x17, sp                 // last address probed
1:
        subs    x16, x16, #4096
        b.lo    2f                      // less than a whole page is left
        sub     x17, x17, #4096
        ldr     xzr, [x17]              // touch the page
        b       1b
2:
        ret
