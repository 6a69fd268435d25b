// Library paths and COM start-up for the screen-reader engines.
#include "speech/engine_support.h"

#include "speech/com_helper.h"

#include <cwchar>

namespace {

constexpr size_t EnginePathCapacity = 300;  // characters, NUL included
wchar_t EnginePath[EnginePathCapacity];
// COM has been initialised on the user-interface thread.
bool ComInitialized = false;

}  // namespace

const wchar_t* GetEngineDllPath(const wchar_t* fileName) {
    wchar_t module[EnginePathCapacity];
    DWORD length = GetModuleFileNameW(nullptr, module, EnginePathCapacity);
    EnginePath[0] = 0;
    if (length == 0 || length >= EnginePathCapacity) return EnginePath;
    wchar_t* slash = wcsrchr(module, L'\\');
    size_t folderLength = slash ? static_cast<size_t>(slash - module) + 1 : 0;
    size_t nameLength = wcslen(fileName);
    if (folderLength + nameLength >= EnginePathCapacity) return EnginePath;
    wmemcpy(EnginePath, module, folderLength);
    wmemcpy(EnginePath + folderLength, fileName, nameLength);
    EnginePath[folderLength + nameLength] = 0;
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
