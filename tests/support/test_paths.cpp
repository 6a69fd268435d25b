/*
 * Turns the Unix paths in the environment into Wine paths and gives tests folders and whole-file
 * reads and writes. BuildDir and SourceDir go through WindowsPathFromUnix, while FakesDir builds
 * on the folder of the running program.
 */
#include "tests/support/test_paths.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::wstring WindowsPathFromUnix(const std::string& unixPath) {
    std::wstring out = L"Z:";
    // Each byte becomes one wide character. The cast through unsigned char keeps bytes above 0x7F
    // from turning negative and widening to a wrong value.
    for (char c : unixPath) out += (c == '/') ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

static std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    // A std::string must not be built from the null that getenv gives for an unset variable.
    return v ? v : "";
}

std::wstring BuildDir() { return WindowsPathFromUnix(EnvOrEmpty("QUAVELLE_BUILD_DIR")); }
std::wstring SourceDir() { return WindowsPathFromUnix(EnvOrEmpty("QUAVELLE_SOURCE_DIR")); }

std::wstring TestBinDir() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    std::wstring p(buf, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : p.substr(0, slash);
}

std::wstring FakesDir() { return TestBinDir() + L"\\fakes"; }

TempDir::TempDir(const wchar_t* prefix) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static unsigned counter = 0;
    for (;;) {
        std::wstringstream name;
        // The counter keeps names apart when two folders are made within the same tick.
        name << tmp << prefix << L"-" << GetCurrentProcessId() << L"-" << GetTickCount64() << L"-" << ++counter;
        if (CreateDirectoryW(name.str().c_str(), nullptr)) { path_ = name.str(); break; }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::filesystem::remove_all(std::filesystem::path(path_), ec);
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream f(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

std::string ReadFileBytes(const std::wstring& path) {
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    s << f.rdbuf();
    return s.str();
}

std::vector<std::wstring> FileNamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

} // namespace testing_support
