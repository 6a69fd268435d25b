// Library paths and COM start-up for the screen-reader engines.
#include "speech/engine_support.h"

#include "common/program_folder.h"
#include "speech/com_helper.h"

#include <cwchar>
#include <string>

namespace {

constexpr size_t EnginePathCapacity = 300;  // characters, NUL included
wchar_t EnginePath[EnginePathCapacity];
// COM has been initialised on the user-interface thread.
bool ComInitialized = false;

}  // namespace

const wchar_t* GetEngineDllPath(const wchar_t* fileName) {
    std::wstring path = ProgramFilePath(fileName);
    EnginePath[0] = 0;
    if (path.empty() || path.size() >= EnginePathCapacity) return EnginePath;
    wmemcpy(EnginePath, path.c_str(), path.size() + 1);
    return EnginePath;
}

void EnsureComInitialized() {
    if (ComInitialized) return;
    InitializeComHelper(1, 0);
    ComInitialized = true;
}

HMODULE LoadEngineLibrary(const wchar_t* fileName) {
    HMODULE library = LoadLibraryW(fileName);
    if (library) return library;
    const wchar_t* path = GetEngineDllPath(fileName);
    return path[0] ? LoadLibraryW(path) : nullptr;
}

int BrailleNotSupported(const wchar_t*) { return 1; }
