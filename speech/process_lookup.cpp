// Process lookup by program file name, shared by the Cobra engine and
// exported from the program for outside tools.
#include "speech/process_lookup.h"

#include <psapi.h>

#include <atomic>
#include <cctype>
#include <cstring>

namespace {

using QueryFullNameFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);

// Address of QueryFullProcessImageNameA once found; looked up again on every
// call while missing. Any thread.
std::atomic<QueryFullNameFn> QueryFullName{nullptr};
// While set, lookups take the device-path branch even where the full-name function exists.
std::atomic<bool> ForceDevicePath{false};

// Threads may race through the lookup without a lock, since they would store the same address.
// Null sends getProcessHandle to the device-path call.
QueryFullNameFn FindQueryFullName() {
    if (ForceDevicePath.load()) return nullptr;
    QueryFullNameFn fn = QueryFullName.load();
    if (fn) return fn;
    HMODULE kernel = LoadLibraryA("kernel32");
    if (kernel) {
        fn = reinterpret_cast<QueryFullNameFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "QueryFullProcessImageNameA")));
        // kernel32 stays mapped for the life of the process, so the address
        // outlives this reference.
        FreeLibrary(kernel);
    }
    QueryFullName.store(fn);
    return fn;
}

// Matches anywhere in the text, folders included when given a full path. An empty needle matches
// nothing, so an empty name finds no process.
bool ContainsNoCase(const char* haystack, const char* needle) {
    size_t n = std::strlen(needle);
    if (n == 0) return false;
    for (const char* h = haystack; *h; ++h) {
        size_t i = 0;
        while (i < n && h[i] &&
               std::tolower(static_cast<unsigned char>(h[i])) ==
                   std::tolower(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == n) return true;
    }
    return false;
}

// Needs outSize of at least 1. With outSize 4, "cobra" becomes "cob" plus the terminator.
void CopyTruncated(char* out, int outSize, const char* text) {
    size_t room = static_cast<size_t>(outSize) - 1;
    size_t len = std::strlen(text);
    if (len > room) len = room;
    std::memcpy(out, text, len);
    out[len] = 0;
}

}  // namespace

// The volume number is not translated; drives are tried instead. For
// "\Device\HarddiskVolume3\Apps\a.exe" it tests C:\Apps\a.exe, then D:\Apps\a.exe and so on,
// taking the first that exists. If none does, the result keeps the letter Z. Text without the
// prefix is copied unchanged.
void DevicePathToDrivePath(const char* device, char* out, int outSize) {
    if (!out || outSize <= 0) return;
    if (!device) device = "";
    static const char prefix[] = "\\Device\\HarddiskVolume";
    const size_t prefixLen = sizeof(prefix) - 1;  // 22
    if (_strnicmp(device, prefix, prefixLen) != 0) {
        CopyTruncated(out, outSize, device);
        return;
    }
    // Skips the volume digits and keeps the backslash that follows them.
    const char* rest = std::strchr(device + prefixLen, '\\');
    if (!rest) rest = "";
    char candidate[520];
    candidate[0] = 'Z';
    candidate[1] = ':';
    size_t restLen = std::strlen(rest);
    // Three bytes are reserved: drive letter, colon and terminator.
    if (restLen > sizeof(candidate) - 3) restLen = sizeof(candidate) - 3;
    std::memcpy(candidate + 2, rest, restLen);
    candidate[2 + restLen] = 0;
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        candidate[0] = letter;
        if (GetFileAttributesA(candidate) != INVALID_FILE_ATTRIBUTES) break;
    }
    CopyTruncated(out, outSize, candidate);
}

void SetProcessLookupForceDevicePath(bool force) { ForceDevicePath.store(force); }

// The caller owns the returned handle and must close it. It carries only the limited query right.
// On null, outPath has not been written.
extern "C" HANDLE getProcessHandle(const char* name, char* outPath, int outSize) {
    QueryFullNameFn queryFull = FindQueryFullName();
    if (!name) return nullptr;

    char image[512] = {};
    DWORD ids[1024];
    DWORD bytes = 0;
    if (!EnumProcesses(ids, sizeof(ids), &bytes)) return nullptr;
    DWORD count = bytes / sizeof(DWORD);

    HANDLE found = nullptr;
    // Stopping at the first match also keeps its path in image for the copy below.
    for (DWORD i = 0; i < count && !found; ++i) {
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ids[i]);
        // Processes that refuse to be opened are skipped, not treated as an error.
        if (!process) continue;
        bool read = false;
        if (queryFull) {
            // In: the buffer's capacity; out: the length written. It must therefore be set afresh
            // for each process.
            DWORD size = sizeof(image);
            read = queryFull(process, 0, image, &size) != FALSE;
        } else {
            read = GetProcessImageFileNameA(process, image, sizeof(image)) != 0;
        }
        if (read && ContainsNoCase(image, name)) {
            found = process;
        } else {
            CloseHandle(process);
        }
    }
    if (!found) return nullptr;

    if (outPath && outSize > 0) {
        if (queryFull) CopyTruncated(outPath, outSize, image);
        else DevicePathToDrivePath(image, outPath, outSize);
    }
    return found;
}

// The path, if asked for, stays in outPath after the handle is closed.
extern "C" int FindProcess(const char* name, char* outPath, int outSize) {
    HANDLE process = getProcessHandle(name, outPath, outSize);
    if (!process) return 0;
    CloseHandle(process);
    return 1;
}
