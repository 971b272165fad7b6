#pragma once
// SvarCOM leaves only its resident part in memory while a program runs.
// When the program ends, that part loads the shell again from the string
// at an offset it keeps: COMSPEC's value in its environment. QIB writes a
// block back sorted, which can move that value, so the word must follow it.
//
// The resident part is a PSP whose block holds, by SvarCOM's version:
//
//   offset  width    field
//   100h    4 words  1983h 1985h 2017h 2019h: the resident part's mark
//   1CEh    16       COMSPEC's offset, from 2022.1 on
//   14Ah    16       the same in 2022.0
//   14Ch    16       the same in 2021.0
//
// A word of 0 makes it load COMMAND.COM from the boot drive.
#include "environment/envset.h"

// True when p is such a resident part: the paragraphs from p on lie in
// memory and hold the mark and every candidate.
bool is_resident_part(uint16_t p);

// When the owner of e's block, read, is such a resident part, points e's
// comspec_word at the first candidate, newest version first, that holds
// e's comspec: only a word that holds the offset of COMSPEC's value in the
// block as read, or 0 where it has none, is known to be that pointer.
// Fails when none does.
failure find_comspec_word(envset& e);
