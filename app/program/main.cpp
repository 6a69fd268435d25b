// Process entry of Quavelle.exe.
#include <windows.h>

#include "app/program/startup.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    return RunPlayer(instance, showCommand);
}
