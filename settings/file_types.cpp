// File-type registration for the current user under HKCU\Software\Classes.
// Registering keeps the extension's previous default (another program's
// ProgID) in a value of our own beside it; unregistering puts it back and
// removes only what registering added, so the extension's other values and
// subkeys (Content Type, OpenWithProgids) survive. Registry failures are
// silent. UI thread.
#include "settings/file_types.h"

#include <windows.h>
#include <shlobj.h>

const wchar_t* const FileTypes[kFileTypeCount] = {
    L".mp3", L".mp2", L".mp1", L".wav", L".ogg", L".oga", L".aiff", L".aif", L".flac", L".aac",
    L".m4a", L".m4b", L".m4r", L".mp4", L".wma", L".wmv", L".opus", L".wv", L".ape", L".alac",
    L".mid", L".midi", L".rmi", L".kar", L".dff", L".dsf", L".cda", L".mod", L".s3m", L".xm",
    L".it", L".mtm", L".umx", L".m3u", L".m3u8", L".pls", L".mkv", L".avi", L".mov", L".webm",
    L".flv", L".ts", L".m2ts", L".vob", L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v",
};

namespace {

constexpr wchar_t kProgIdKey[] = L"Software\\Classes\\Quavelle.AudioFile";
constexpr wchar_t kCommandKey[] = L"Software\\Classes\\Quavelle.AudioFile\\shell\\open\\command";
constexpr wchar_t kFriendlyName[] = L"Quavelle Audio File";

std::wstring ExtensionKey(const std::wstring& extension) { return L"Software\\Classes\\" + extension; }

bool SetString(HKEY key, const wchar_t* name, const std::wstring& value) {
    DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
           ERROR_SUCCESS;
}

// A string value of an open key; false when it is missing or not a string.
bool GetString(HKEY key, const wchar_t* name, std::wstring* value) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS)
        return false;
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    *value = text;
    return true;
}

void SetKeyDefault(const wchar_t* path, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    SetString(key, nullptr, value);
    RegCloseKey(key);
}

// The ProgID with its name and open command for the running program.
void WriteProgId() {
    SetKeyDefault(kProgIdKey, kFriendlyName);
    wchar_t program[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    SetKeyDefault(kCommandKey, L"\"" + std::wstring(program) + L"\" \"%1\"");
}

// Points the extension at the ProgID, keeping a previous default aside.
void WriteExtension(const std::wstring& extension) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, ExtensionKey(extension).c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    std::wstring previous;
    if (GetString(key, nullptr, &previous)) {
        SetString(key, kPreviousDefaultValueName, previous);
    } else {
        // Nothing to give back: a value left from an older registration
        // would bring back a default that no longer exists.
        RegDeleteValueW(key, kPreviousDefaultValueName);
    }
    SetString(key, nullptr, kFileTypeProgId);
    RegCloseKey(key);
}

bool KeyIsEmpty(HKEY key) {
    DWORD subkeys = 0, values = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys == 0 && values == 0;
}

// Gives the extension its previous default back (or none), and removes the
// key when nothing else is left in it.
void RestoreExtension(const std::wstring& extension) {
    std::wstring path = ExtensionKey(extension);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return;
    std::wstring previous;
    if (GetString(key, kPreviousDefaultValueName, &previous)) {
        SetString(key, nullptr, previous);
        RegDeleteValueW(key, kPreviousDefaultValueName);
    } else {
        RegDeleteValueW(key, nullptr);
    }
    bool empty = KeyIsEmpty(key);
    RegCloseKey(key);
    if (empty) RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

void NotifyShell() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

} // namespace

bool IsFileTypeRegistered(const std::wstring& extension) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ExtensionKey(extension).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    wchar_t value[256] = {};  // 512 bytes
    DWORD bytes = sizeof(value) - sizeof(wchar_t);
    LONG result = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;
    value[bytes / sizeof(wchar_t)] = L'\0';
    return wcscmp(value, kFileTypeProgId) == 0;
}

void SetFileTypeRegistration(const std::wstring& extension) {
    WriteProgId();
    WriteExtension(extension);
    NotifyShell();
}

void RegisterAllFileTypes() {
    bool progIdWritten = false;
    for (const wchar_t* extension : FileTypes) {
        if (IsFileTypeRegistered(extension)) continue;
        // The ProgID first, so that no extension ever points at nothing.
        if (!progIdWritten) {
            WriteProgId();
            progIdWritten = true;
        }
        WriteExtension(extension);
    }
    if (progIdWritten) NotifyShell();
}

void UnregisterAllFileTypes() {
    bool changed = false;
    for (const wchar_t* extension : FileTypes) {
        if (!IsFileTypeRegistered(extension)) continue;
        RestoreExtension(extension);
        changed = true;
    }
    if (changed) NotifyShell();
}
