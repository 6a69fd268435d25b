#include "tests/support/program_start.h"

#include <cstdio>

namespace testing_support {

// Wine 8 reports ERROR_INTERNAL_ERROR when the new process ends before it
// has told the parent that it started, that is before the program's own
// code. Seen twice in 5500 starts of a trivial program on a busy machine, the
// child saying "failed to map the shared user data: c0000018": Debian's Wine
// runs without its preloader, which reserves Windows' fixed addresses before
// anything else is mapped, and the kernel puts the new process's Unix heap
// anywhere in the gigabyte above Wine's loader, now and then on that page.
// Windows has no such failure; a start made again lands elsewhere.
bool StartProgram(const wchar_t* exe, wchar_t* commandLine, BOOL inheritHandles, DWORD flags, void* environment,
                  const wchar_t* workingDir, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    const wchar_t* name = exe ? exe : commandLine;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(exe, commandLine, nullptr, nullptr, inheritHandles, flags, environment, workingDir, &startup,
                           &process))
            return true;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == 3) {
            std::fprintf(stderr, "CreateProcessW(%ls) failed: error %lu\n", name, error);
            SetLastError(error);
            return false;
        }
        std::fprintf(stderr,
                     "CreateProcessW(%ls) failed: error 1359, the new process ended before it started (Wine's own "
                     "fault): starting it again\n",
                     name);
    }
}

} // namespace testing_support
