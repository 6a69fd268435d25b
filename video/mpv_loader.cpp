// Loading libmpv at run time. UI thread.
#include "video/mpv_loader.h"

#include <cwchar>
#include <vector>

#include "speech/log.h"
#include "video/video_engine.h"

// Finds a libmpv library and fills the table Mpv with the addresses the engine calls through.
// LoadMpv supplies the program's folder; LoadMpvFromFolder tries the known names there and then by
// the system's search, with ReportLoad logging each load call's result and wording its error. The
// first library that loads has its exports bound one by one, and MpvModule is set last. A failure
// leaves both the table and the module empty, so a later call starts afresh; Mpv must not be
// called through before a load has returned true.
MpvApi Mpv = {};

namespace {

// Set only once every entry point is bound, so non-null means that Mpv is usable.
HMODULE MpvModule = nullptr;

const wchar_t* const kLibraryNames[] = {L"libmpv-2.dll", L"mpv-2.dll", L"mpv-1.dll", L"libmpv.dll"};

struct EntryPoint {
    const char* name;
    void** slot;
};
// QUAVELLE_MPV_ENTRY(create) pairs "mpv_create" with the address of Mpv.create, so name and field
// cannot drift apart. A field added to MpvApi needs an entry here too, or it stays null.
#define QUAVELLE_MPV_ENTRY(field) {"mpv_" #field, reinterpret_cast<void**>(&Mpv.field)}
const EntryPoint kEntryPoints[] = {
    QUAVELLE_MPV_ENTRY(create),           QUAVELLE_MPV_ENTRY(initialize),
    QUAVELLE_MPV_ENTRY(destroy),          QUAVELLE_MPV_ENTRY(terminate_destroy),
    QUAVELLE_MPV_ENTRY(set_option),       QUAVELLE_MPV_ENTRY(set_option_string),
    QUAVELLE_MPV_ENTRY(command),          QUAVELLE_MPV_ENTRY(command_async),
    QUAVELLE_MPV_ENTRY(command_string),   QUAVELLE_MPV_ENTRY(set_property),
    QUAVELLE_MPV_ENTRY(set_property_string), QUAVELLE_MPV_ENTRY(get_property),
    QUAVELLE_MPV_ENTRY(get_property_string), QUAVELLE_MPV_ENTRY(observe_property),
    QUAVELLE_MPV_ENTRY(wait_event),       QUAVELLE_MPV_ENTRY(wakeup),
    QUAVELLE_MPV_ENTRY(free),             QUAVELLE_MPV_ENTRY(free_node_contents),
    QUAVELLE_MPV_ENTRY(error_string),
};
#undef QUAVELLE_MPV_ENTRY

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Enough for the ASCII export names; the cast through unsigned char keeps a byte above 127 from
// being sign-extended.
std::wstring Widen(const char* text) {
    std::wstring out;
    while (*text) out += static_cast<wchar_t>(static_cast<unsigned char>(*text++));
    return out;
}

// The running program's folder with its trailing backslash; empty when the
// path cannot be read or holds no backslash.
std::wstring RunningProgramFolder() {
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // A result equal to the buffer size means that the path was cut off.
    if (n == 0 || n >= buffer.size()) return std::wstring();
    std::wstring path(buffer.data(), n);
    size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Logs how a load attempt ended; a failure names the call (with its quoted
// argument) in the error the user is shown. The code is read by the caller,
// before building the call's text can touch it.
HMODULE ReportLoad(HMODULE module, DWORD code, const std::wstring& call, std::wstring& error) {
    if (module) {
        LogPrintf("MPV", "  -> loaded OK");
        return module;
    }
    error = call + L" failed: " + FormatLastError(code);
    LogPrintf("MPV", "  -> failed: 0x%08lX", static_cast<unsigned long>(code));
    return nullptr;
}

HMODULE LoadFromLibFolder(const std::wstring& programFolder, const wchar_t* name, std::wstring& error) {
    if (programFolder.empty()) return nullptr;
    std::wstring path = programFolder + L"lib\\" + name;
    if (path.size() > 32767) return nullptr;
    LogPrintf("MPV", "Trying LoadLibraryExW: %ls", path.c_str());
    // Checking first lets the log and the error tell a missing file from one that is present but
    // does not load.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        LogPrintf("MPV", "  -> file not present at this path");
        error = L"File not found: " + path;
        return nullptr;
    }
    // Libraries the engine needs beside it are found there too.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD code = GetLastError();
    return ReportLoad(module, code, L"LoadLibraryExW(" + Quoted(path) + L")", error);
}

HMODULE LoadBare(const wchar_t* name, std::wstring& error) {
    LogPrintf("MPV", "Trying LoadLibraryW (bare): %ls", name);
    HMODULE module = LoadLibraryW(name);
    const DWORD code = GetLastError();
    return ReportLoad(module, code, L"LoadLibraryW(" + Quoted(name) + L")", error);
}

}  // namespace

std::wstring FormatLastError(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // and the LocalFree. Inserts are ignored because no arguments are passed for them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message;
    if (n && text) message.assign(text, n);
    if (text) LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    wchar_t codePart[32];
    swprintf(codePart, 32, L" (0x%08lX)", static_cast<unsigned long>(code));
    // Code 5 with the text "Access is denied." becomes "Access is denied (0x00000005)"; without a
    // text, codePart + 1 skips the leading blank.
    return message.empty() ? std::wstring(codePart + 1) : message + codePart;
}

bool LoadMpvFromFolder(const std::wstring& programFolder) {
    if (MpvModule) return true;
    MpvLoadError.clear();
    std::wstring error;
    HMODULE module = nullptr;
    // Every name is tried in the lib folder before any bare one, so a library there wins over one
    // elsewhere on the system. Each failed load overwrites error; when all fail, the last bare
    // name's text is the one reported.
    for (const wchar_t* name : kLibraryNames)
        if ((module = LoadFromLibFolder(programFolder, name, error))) break;
    if (!module)
        for (const wchar_t* name : kLibraryNames)
            if ((module = LoadBare(name, error))) break;
    if (!module) {
        MpvLoadError = error.empty() ? L"libmpv-2.dll not found" : error;
        LogWriteWide("MPV", L"All load attempts failed. Last error: " + MpvLoadError);
        return false;
    }
    LogPrintf("MPV", "DLL loaded, resolving exports...");
    for (const EntryPoint& entry : kEntryPoints) {
        FARPROC address = GetProcAddress(module, entry.name);
        if (!address) {
            // Read before the strings, the log and FreeLibrary can change it.
            DWORD code = GetLastError();
            MpvLoadError = L"GetProcAddress(" + Quoted(Widen(entry.name)) + L") failed: " + FormatLastError(code);
            LogPrintf("MPV", "GetProcAddress(\"%s\") failed: 0x%08lX", entry.name, static_cast<unsigned long>(code));
            FreeLibrary(module);
            // Fields bound before the failing one point into the library just freed, so the whole
            // table is cleared.
            Mpv = {};
            return false;
        }
        *entry.slot = reinterpret_cast<void*>(address);
    }
    MpvModule = module;
    return true;
}

bool LoadMpv() { return LoadMpvFromFolder(RunningProgramFolder()); }
