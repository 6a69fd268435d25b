/*
 * Puts counting functions in front of the C library's allocator. A call to malloc, calloc or
 * realloc first passes through Note, which counts it if it comes from the watched thread, and then
 * goes on to the function of the same name in msvcrt.dll. The operators new and delete are built
 * on these, so a new is counted once, through malloc. The atomics at the top carry the watched
 * thread, the count and the first call stack between the allocator side and the query functions.
 */
#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

std::atomic<DWORD> gWatched{0};
std::atomic<long> gCount{0};

// Return addresses of the first counted allocation since Reset, so a failing
// test can say where it came from (captured without allocating).
constexpr int kFrames = 12;
// Plain memory, filled in before its number of frames is stored in gFirstFrames.
void* gFirstStack[kFrames];
std::atomic<int> gFirstFrames{0};

using MallocFn = void* (__cdecl*)(size_t);
using CallocFn = void* (__cdecl*)(size_t, size_t);
using ReallocFn = void* (__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);

// The C library's own functions, looked up on first use. No function-local
// static: its guard may itself allocate, which would come back here.
std::atomic<MallocFn> gMalloc{nullptr};
std::atomic<CallocFn> gCalloc{nullptr};
std::atomic<ReallocFn> gRealloc{nullptr};
std::atomic<FreeFn> gFree{nullptr};

void LoadCrt() {
    HMODULE crt = GetModuleHandleW(L"msvcrt.dll");   // the loader's heap, not the C library's
    gCalloc = reinterpret_cast<CallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "calloc")));
    gRealloc = reinterpret_cast<ReallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "realloc")));
    gFree = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(crt, "free")));
    gMalloc = reinterpret_cast<MallocFn>(reinterpret_cast<void*>(GetProcAddress(crt, "malloc")));
}

// Two threads may both find the slot empty and both run LoadCrt. They store the same addresses, so
// no lock is needed.
template <typename Fn> Fn Real(std::atomic<Fn>& slot) {
    Fn f = slot.load(std::memory_order_acquire);
    if (!f) {
        LoadCrt();
        f = slot.load(std::memory_order_acquire);
    }
    return f;
}

inline void Note() {
    const DWORD watched = gWatched.load(std::memory_order_relaxed);
    if (watched != 0 && GetCurrentThreadId() == watched) {
        // fetch_add returns the value before the addition, so only the allocation that moves the
        // count from 0 to 1 records its stack.
        if (gCount.fetch_add(1, std::memory_order_relaxed) == 0)
            gFirstFrames = RtlCaptureStackBackTrace(1, kFrames, gFirstStack, nullptr);
    }
}

} // namespace

extern "C" {
void* __cdecl malloc(size_t n) {
    Note();
    return Real(gMalloc)(n);
}
void* __cdecl calloc(size_t n, size_t size) {
    Note();
    return Real(gCalloc)(n, size);
}
// Every call on the watched thread counts, whatever the new size.
void* __cdecl realloc(void* p, size_t n) {
    Note();
    return Real(gRealloc)(p, n);
}
void __cdecl free(void* p) { Real(gFree)(p); }
}

void* operator new(size_t n) {
    // Asking for at least one byte means a null result can only be a failure, as malloc(0) may
    // return null.
    void* p = malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return malloc(n ? n : 1); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace alloc_counter {

void Watch(DWORD threadId) { gWatched = threadId; }
void Reset() {
    // Cleared before the count: the other way round, an allocation between the two lines could
    // record its stack and have it wiped.
    gFirstFrames = 0;
    gCount = 0;
}
long Count() { return gCount.load(); }

// The strings built here are themselves counted when this runs on the watched thread, so read
// Count first.
std::string FirstAllocationStack() {
    std::string out;
    const int frames = gFirstFrames.load();
    for (int i = 0; i < frames; ++i) {
        HMODULE module = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(gFirstStack[i]), &module);
        // If no module holds the address, the name stays \"?\" and the offset printed is the whole
        // address.
        char name[MAX_PATH] = "?";
        if (module) GetModuleFileNameA(module, name, MAX_PATH);
        const char* base = strrchr(name, '\\');
        char line[MAX_PATH + 40];
        snprintf(line, sizeof line, "  %s+0x%llx\n", base ? base + 1 : name,
                 static_cast<unsigned long long>(static_cast<char*>(gFirstStack[i]) - reinterpret_cast<char*>(module)));
        out += line;
    }
    return out;
}

bool MallocIsCounted() {
    const DWORD before = gWatched.load();
    const long count = gCount.load();
    gWatched = GetCurrentThreadId();
    // The volatile pointer keeps the compiler from removing the unused malloc and free pair, which
    // would make the check fail.
    void* volatile p = malloc(16);
    free(p);
    const bool counted = gCount.load() > count;
    gWatched = before;
    gCount = count;
    return counted;
}

} // namespace alloc_counter
