#pragma once
// The heap behind allocate(): from the end of the program's variables up to
// a fixed reserve below the stack.

// Called once by the start-up, before anything is allocated.
void start_heap(char* program_end, char* stack_top);
