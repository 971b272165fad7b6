#pragma once
// Byte strings in the program's own memory: the few helpers the core needs,
// since it runs without a C library.
#include <stddef.h>
#include <stdint.h>

size_t text_length(const char* text);
// Unsigned byte comparison of whole strings.
int text_compare(const char* a, const char* b);
// True when the strings differ in their first n bytes: only equality is
// ever asked of a part of a text.
bool texts_differ(const char* a, const char* b, size_t n);
// Bytes before the first '=' of an entry: its whole length when it has none.
size_t name_length(const char* entry);
// A copy of text in memory that lives until the program ends; null when memory runs out.
const char* make_text(const char* text);
