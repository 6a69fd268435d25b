#pragma once
// Starting a Windows program from a test: CreateProcessW without security
// attributes.
#include <windows.h>

namespace testing_support {

// Under Wine 8 a start now and then fails with ERROR_INTERNAL_ERROR (1359)
// before any of the program's code ran: the new process ended while Wine set
// it up (program_start.cpp says why). Such a start is made again, at most
// three times in all, and each retry is said on stderr. On failure the
// system's error stays in GetLastError and is said on stderr too.
bool StartProgram(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                  const wchar_t* workingDir, STARTUPINFOW& startup, PROCESS_INFORMATION& process);

} // namespace testing_support
