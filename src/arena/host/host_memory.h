#pragma once
// The host's conventional memory: an image of the real-mode address space
// from linear address 0, and the ES:BX that INT 21h function 52h would return.
// An access outside the image reads 0 and writes nothing, and is recorded so
// that the run can be refused as a whole.
#include "arena/memory.h"

// ES:BX of INT 21h function 52h where DOSBox keeps its list of lists: the
// host's default.
const far_address dosbox_list_of_lists(0x0080, 0x0026);

struct host_memory {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    far_address list_of_lists = dosbox_list_of_lists;
    uint16_t own_psp = 0;  // none unless the image names one
    // While set, every read must lie in one of these ranges of linear
    // addresses, size bytes from start; one outside is a fault too, but
    // reads the byte.
    bool windowed = false;
    uint32_t window_start[2] = {0, 0};
    uint32_t window_size[2] = {0, 0};
    bool faulted = false;
    far_address fault{0, 0};  // the first access outside the image
    bool fault_was_write = false;
};

// Largest image: all that segment:offset reaches.
const uint32_t address_space_bytes = 0x10FFF0;

extern host_memory host_arena;
