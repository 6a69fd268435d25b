/*
 * Asks Windows for the running module's path, cuts it at the last separator and joins relative
 * names to what remains.
 */
#include "common/program_folder.h"

#include <windows.h>

#include <vector>

std::wstring GetProgramFolder() {
    // A program folder may be longer than MAX_PATH: grow until the whole
    // module path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::wstring();
        // A path that does not fit is cut and the call returns the buffer's size, so only a
        // smaller count means a whole path.
        if (n < buffer.size()) {
            std::wstring path(buffer.data(), n);
            size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
        }
        if (buffer.size() >= 32768) return std::wstring();
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ProgramFilePath(const std::wstring& relativePath) {
    std::wstring folder = GetProgramFolder();
    return folder.empty() ? std::wstring() : folder + L"\\" + relativePath;
}
