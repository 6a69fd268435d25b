#pragma once
// Lookup of a running process by the name of its program file. Both
// functions are exported by name from Quavelle.exe (FindProcess ordinal 1,
// getProcessHandle ordinal 2) for outside tools; any thread may call them.
#include <windows.h>

extern "C" {

// Finds the first process whose image path contains `name` (ASCII
// case-insensitive; an empty name matches nothing). Returns an open handle
// (PROCESS_QUERY_LIMITED_INFORMATION) that the caller closes, or null. When
// `outPath` is given and `outSize` > 0 it receives the image path, truncated
// and always NUL-terminated.
HANDLE getProcessHandle(const char* name, char* outPath, int outSize);

// The same search; returns 1 when a process matched, else 0. No handle stays open.
int FindProcess(const char* name, char* outPath, int outSize);

}

// "\Device\HarddiskVolumeN\dir\file" -> "X:\dir\file" with the first drive
// letter from C to Z under which the file exists (the "Z:" form when none);
// any other text is copied. Truncated to `outSize`, always NUL-terminated.
void DevicePathToDrivePath(const char* devicePath, char* out, int outSize);

// Test seam: when set, the full-path query is treated as absent so the
// device-path form and its drive-letter conversion are used.
void SetProcessLookupForceDevicePath(bool force);
