#pragma once
// Services the screen-reader engines share. User-interface thread only.
#include <windows.h>

// The program's folder joined with `fileName`, in a shared 300-character
// buffer valid until the next call; empty when the result would not fit.
const wchar_t* GetEngineDllPath(const wchar_t* fileName);
// Initialises COM (single-threaded apartment) once, before any engine creates
// an automation object.
void EnsureComInitialized();
// Loads a client library by bare name (the library search path), else from
// the program's folder.
HMODULE LoadEngineLibrary(const wchar_t* fileName);
// Braille of the engines that have none: does nothing, reports success.
int BrailleNotSupported(const wchar_t* text);

// Resolves an export into a typed function pointer.
template <typename Fn>
Fn EngineProc(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
