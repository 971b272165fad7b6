#pragma once
// A person's view of a memory image: which rule finds the master
// environment, the chain of control blocks, and the contents of every block
// that holds an environment, with the blocks that qib would edit marked.
#include <string>

#include "arena/memory.h"

// True when a control block lies where the list of lists points: the memory
// is an image at all.
bool chain_starts();
// Shows the memory the arena is attached to; path is only named.
std::string show_arena(const std::string& path);
