// The vectored handler does not jump from inside the system's exception
// dispatch: it points the faulting thread's context at ResumeFromFault, on a
// stack just below the guard's own frame (the guarded calls' frames are dead
// by then), and lets the system continue there; ResumeFromFault then jumps
// back into RunGuarded. So the dispatch ends normally, even after a stack
// overflow.
#include "audio/fault_guard.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace {

struct GuardFrame {
    void* jump[5];  // __builtin_setjmp buffer
    GuardFrame* previous;
    unsigned long code;
};

DWORD guardSlot = TLS_OUT_OF_INDEXES;
PVOID guardHandler = nullptr;
std::once_flag guardOnce;

[[noreturn]] void ResumeFromFault() {
    GuardFrame* frame = static_cast<GuardFrame*>(TlsGetValue(guardSlot));
    __builtin_longjmp(frame->jump, 1);
}

LONG CALLBACK FaultHandler(EXCEPTION_POINTERS* info) {
    if (guardSlot == TLS_OUT_OF_INDEXES) return EXCEPTION_CONTINUE_SEARCH;
    const DWORD lastError = GetLastError();
    GuardFrame* frame = static_cast<GuardFrame*>(TlsGetValue(guardSlot));
    SetLastError(lastError);
    if (!frame) return EXCEPTION_CONTINUE_SEARCH;
    const unsigned long code = info->ExceptionRecord->ExceptionCode;
    if (!IsGuardedFaultCode(code)) return EXCEPTION_CONTINUE_SEARCH;
    frame->code = code;
    // 16-byte aligned, minus the return address a call would have pushed.
    const std::uintptr_t stack = (reinterpret_cast<std::uintptr_t>(frame) - 512) & ~static_cast<std::uintptr_t>(15);
    info->ContextRecord->Rsp = stack - 8;
    info->ContextRecord->Rip = reinterpret_cast<DWORD64>(&ResumeFromFault);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool IsGuardedFaultCode(unsigned long code) {
    constexpr unsigned long kMsvcCppException = 0xE06D7363;
    constexpr unsigned long kDatatypeMisalignment = 0x80000002;
    constexpr unsigned long kBreakpoint = 0x80000003;
    if (code == kMsvcCppException) return false;
    if (code == kDatatypeMisalignment || code == kBreakpoint) return true;
    return (code & 0xC0000000u) == 0xC0000000u;
}

bool InstallFaultGuard() {
    std::call_once(guardOnce, [] {
        DWORD slot = TlsAlloc();
        if (slot == TLS_OUT_OF_INDEXES) return;
        guardSlot = slot;
        guardHandler = AddVectoredExceptionHandler(1, FaultHandler);
    });
    return guardHandler != nullptr;
}

__attribute__((noinline)) bool RunGuarded(void (*body)(void*), void* context, unsigned long* exceptionCode) {
    if (!guardHandler) {
        // Without the handler a fault ends the process anyway; run unguarded.
        body(context);
        return true;
    }
    GuardFrame frame{};
    frame.previous = static_cast<GuardFrame*>(TlsGetValue(guardSlot));
    if (__builtin_setjmp(frame.jump) == 0) {
        TlsSetValue(guardSlot, &frame);
        body(context);
        TlsSetValue(guardSlot, frame.previous);
        return true;
    }
    TlsSetValue(guardSlot, frame.previous);
    if (exceptionCode) *exceptionCode = frame.code;
    return false;
}
