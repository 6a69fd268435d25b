#pragma once
// Counts the heap allocations one thread makes. Compiling alloc_counter.cpp
// into a test executable replaces its global operator new/delete and the C
// library's malloc, calloc and realloc (every library linked in calls these)
// with counting versions that pass on to the real ones. Used to show that
// the audio engine's mixing thread allocates nothing once it runs.
#include <windows.h>

#include <string>

namespace alloc_counter {

// The thread whose allocations are counted (0: none).
void Watch(DWORD threadId);
// Starts counting afresh.
void Reset();
// Allocations on the watched thread since Reset (new, new[], malloc, calloc,
// and realloc to a larger or new block).
long Count();
// Module and offset of each return address of the first allocation counted
// since Reset, one per line (empty when none was counted); the offsets are
// relative to the image base, for addr2line with the image's own base added.
std::string FirstAllocationStack();
// Whether the C library's malloc really goes through the counter in this
// executable (a self-check: a malloc on the watched thread counts).
bool MallocIsCounted();

} // namespace alloc_counter
