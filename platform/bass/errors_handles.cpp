// Per-thread error codes and the handle counter shared by every handle kind.
#include <atomic>
#include <new>

#include "bass.h"
#include "platform/bass/engine.h"

namespace bass_standin {

namespace {
thread_local int tErrorCode = BASS_OK;          // last call's result on this thread
std::atomic<DWORD> gNextHandle{0x00010000};     // next handle value; only grows
} // namespace

void SetError(int code) { tErrorCode = code; }
int CurrentError() { return tErrorCode; }

int CodeOfCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return BASS_ERROR_MEM;
    } catch (...) {
        return BASS_ERROR_UNKNOWN;
    }
}

DWORD NewHandle() {
    DWORD h = gNextHandle.fetch_add(1, std::memory_order_relaxed);
    return h;
}

} // namespace bass_standin

extern "C" int WINAPI BASS_ErrorGetCode(void) { return bass_standin::CurrentError(); }
