// A program that does nothing for a while: tests copy it under screen-reader
// program names (for example "fake-cobra.exe") so that process lookups find it.
#include <windows.h>

int main() {
    Sleep(60000);
    return 0;
}
