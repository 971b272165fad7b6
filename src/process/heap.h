#pragma once
// The program's memory, as each platform provides it (host/ and dos/):
// nothing is given back before the program ends.
#include <stddef.h>

// Zero-filled memory that lives until the program ends; null when memory runs out.
void* allocate(size_t bytes);
// The same, not filled: for what is written whole right away.
void* allocate_space(size_t bytes);
