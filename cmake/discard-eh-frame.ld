/* SPDX-License-Identifier: MIT */
/* Added to ld's default script for the x86 launcher: the DWARF unwind
   tables that the runtime's objects bring along have no reader once gcc's
   frame-registration start-up object is left out, so they are dropped. */
SECTIONS
{
  /DISCARD/ : { *(.eh_frame*) }
}
INSERT BEFORE .text;
