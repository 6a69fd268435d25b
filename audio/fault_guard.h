#pragma once
// Runs code of an outside library so that a processor fault inside it (an
// access violation, an illegal instruction, any structured exception of
// error severity) comes back as a return value instead of ending the
// process. mingw has no __try: a vectored exception handler sends the
// faulting thread back to the guard's jump point.
//
// The jump skips everything between the guard and the fault: whatever the
// guarded code held there (a critical section, for one) stays held, and the
// caller must release it itself on the fault path.
//
// Safe on the mixing thread: no allocation once the handler is installed
// (InstallFaultGuard, on the UI thread before any guarded call).

// Installs the handler (once per process). False when the system refuses.
bool InstallFaultGuard();

// Runs body(context). True when it returned normally; false after a fault,
// with the exception code in *exceptionCode.
bool RunGuarded(void (*body)(void*), void* context, unsigned long* exceptionCode);

// Which exception codes the guard treats as a fault: every code of error
// severity except the C++ exceptions that libraries throw and catch inside.
bool IsGuardedFaultCode(unsigned long code);
