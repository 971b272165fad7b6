#pragma once
// Memory image files: the bytes of the real-mode address space from linear
// address 0, any length up to all that segment:offset reaches.
#include <stdint.h>

#include <string>
#include <vector>

#include "arena/memory.h"

// 1, or -1 with error set to a one-line reason.
int load_image(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Replaces the file at once (a new file beside it, then a rename), so no
// crash leaves half an image. 1, or -1 with error set.
int save_image(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);
// "SSSS:OOOO" in hexadecimal, one to four digits each.
bool parse_far_address(const std::string& text, far_address& a);
std::string format_far_address(far_address a);
// "SSSS" in hexadecimal.
std::string format_segment(uint16_t segment);
// Makes bytes the memory QIB runs over, with ES:BX of function 52h at lol.
void attach_image(std::vector<uint8_t>& bytes, far_address lol);
// QIB's own PSP in the attached image from the text of QIB_PSP (SSSS in
// hexadecimal); null leaves it without one. 1, or -1 with error set.
int own_psp_from_setting(const char* text, size_t image_bytes, std::string& error);
// Loads the image at path into bytes and attaches it, with ES:BX from
// QIB_LOL (default 0080:0026, where DOSBox keeps it) and QIB's own PSP from
// QIB_PSP (none by default). 1, or -1 with error set.
int open_arena(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
