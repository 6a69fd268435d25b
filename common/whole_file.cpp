// Files replaced only once the new bytes are whole on the disk.
#include "common/whole_file.h"

#include <windows.h>

namespace {

bool WriteAll(HANDLE file, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        DWORD want = static_cast<DWORD>(bytes.size() - done < (1u << 20) ? bytes.size() - done : (1u << 20));
        if (!WriteFile(file, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

}  // namespace

std::wstring WholeFileTempPath(const std::wstring& path) { return path + L".tmp"; }

bool WriteTempCopy(const std::wstring& path, const std::wstring& temp, const std::string& bytes, bool* created) {
    if (created) *created = false;
    if (path.empty() || temp.empty()) return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
        return false;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Another instance may be writing its own copy for a moment.
    for (int attempt = 0; attempt < 20 && file == INVALID_HANDLE_VALUE; ++attempt) {
        if (attempt > 0) Sleep(10);
        file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) break;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    if (created) *created = true;
    bool ok = WriteAll(file, bytes) && FlushFileBuffers(file);
    if (!CloseHandle(file)) ok = false;
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool ReplaceWithTempCopy(const std::wstring& temp, const std::wstring& path) {
    bool ok = false;
    // A reader (another program, a virus scanner) may hold the file for a
    // moment; that shows as a sharing violation or a denied access.
    for (int attempt = 0; attempt < 10 && !ok; ++attempt) {
        if (attempt > 0) Sleep(10);
        ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        DWORD error = ok ? 0 : GetLastError();
        if (!ok && error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    }
    if (!ok) DeleteFileW(temp.c_str());
    return ok;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, bool* created) {
    const std::wstring temp = WholeFileTempPath(path);
    return WriteTempCopy(path, temp, bytes, created) && ReplaceWithTempCopy(temp, path);
}
