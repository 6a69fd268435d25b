// Holds Wine's desktop for a whole test run (scripts/test.sh starts it first,
// its output on /dev/null, and the end of the run's wineserver ends it).
//
// Wine starts its desktop process (explorer.exe /desktop) when a program
// first needs the desktop and none runs, and that process inherits the Unix
// standard output and error of the program that needed it; it quits about a
// second after its last other client. So whenever the tests left a gap, the
// next test to touch the desktop handed ctest's output pipe of that test to
// the desktop, which then held it while any other test ran: ctest waited for
// the pipe to close long after that test had passed and ended it as timed
// out. With this client the desktop starts once, here, and stays.
//
//   desktop_holder.exe READY-FILE   (makes READY-FILE once the desktop runs)
#include <windows.h>

int main(int argc, char** argv) {
    GetDesktopWindow();  // starts the desktop process and makes this a client of it
    if (argc > 1) {
        HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    // Bounded in case the run's wineserver is left behind.
    Sleep(6u * 60u * 60u * 1000u);
    return 0;
}
