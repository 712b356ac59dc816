// SPDX-License-Identifier: MIT
// Start-up and the call into __chkstk for the stack-probe test, which runs
// as a freestanding aarch64 Linux program under qemu-aarch64.
//
// run_chkstk(units, stack_top): sets every general register that __chkstk
// must keep to a known pattern (see register_pattern in chkstk_test.c), sets
// x15 = units and sp = stack_top, calls __chkstk, then stores x0..x28 and sp
// as they came back into 30 slots at stack_top (the test's page above the
// probed area) and returns to the real stack.

        .text
        .p2align 2

        .globl  _start
        .type   _start, %function
_start:
        mov     x29, #0
        bl      main
        mov     x8, #94                 // exit_group
        svc     #0

        .globl  rt_sigreturn_trampoline
        .type   rt_sigreturn_trampoline, %function
rt_sigreturn_trampoline:
        mov     x8, #139                // rt_sigreturn
        svc     #0

// xN = 0x5A5A000000000000 | (N << 32) | N
.macro pattern reg, n
        movz    \reg, #\n
        movk    \reg, #\n, lsl #32
        movk    \reg, #0x5A5A, lsl #48
.endm

        .globl  run_chkstk
        .type   run_chkstk, %function
run_chkstk:
        stp     x29, x30, [sp, #-96]!
        stp     x19, x20, [sp, #16]
        stp     x21, x22, [sp, #32]
        stp     x23, x24, [sp, #48]
        stp     x25, x26, [sp, #64]
        stp     x27, x28, [sp, #80]
        mov     x29, sp                 // the real stack, kept by __chkstk
        mov     x15, x0
        mov     sp, x1
        pattern x0, 0
        pattern x1, 1
        pattern x2, 2
        pattern x3, 3
        pattern x4, 4
        pattern x5, 5
        pattern x6, 6
        pattern x7, 7
        pattern x8, 8
        pattern x9, 9
        pattern x10, 10
        pattern x11, 11
        pattern x12, 12
        pattern x13, 13
        pattern x14, 14
        pattern x18, 18
        pattern x19, 19
        pattern x20, 20
        pattern x21, 21
        pattern x22, 22
        pattern x23, 23
        pattern x24, 24
        pattern x25, 25
        pattern x26, 26
        pattern x27, 27
        pattern x28, 28
        bl      __chkstk
        stp     x0, x1, [sp, #0]
        stp     x2, x3, [sp, #16]
        stp     x4, x5, [sp, #32]
        stp     x6, x7, [sp, #48]
        stp     x8, x9, [sp, #64]
        stp     x10, x11, [sp, #80]
        stp     x12, x13, [sp, #96]
        stp     x14, x15, [sp, #112]
        stp     x16, x17, [sp, #128]
        stp     x18, x19, [sp, #144]
        stp     x20, x21, [sp, #160]
        stp     x22, x23, [sp, #176]
        stp     x24, x25, [sp, #192]
        stp     x26, x27, [sp, #208]
        mov     x16, sp
        stp     x28, x16, [sp, #224]
        mov     sp, x29
        ldp     x19, x20, [sp, #16]
        ldp     x21, x22, [sp, #32]
        ldp     x23, x24, [sp, #48]
        ldp     x25, x26, [sp, #64]
        ldp     x27, x28, [sp, #80]
        ldp     x29, x30, [sp], #96
        ret
