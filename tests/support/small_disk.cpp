/*
 * Mounts a tmpfs for as long as a SmallDisk lives and lets a test use up its space. The shell
 * commands run without a process to wait for, so mounting and unmounting each leave a marker file
 * that RunAndWait polls for. The paths set by the constructor tell the destructor what to unmount
 * and remove.
 */
#include "tests/support/small_disk.h"

#include <windows.h>

#include "tests/support/unix_shell.h"

namespace testing_support {

namespace {

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

} // namespace

SmallDisk::SmallDisk(int kilobytes) {
    wchar_t temp[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, temp)) return;
    parent_ = std::wstring(temp) + L"qvdisk" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(GetTickCount64());
    folder_ = parent_ + L"\\disk";
    if (!CreateDirectoryW(parent_.c_str(), nullptr) || !CreateDirectoryW(folder_.c_str(), nullptr)) return;
    unixFolder_ = UnixPath(folder_);
    // The path stands between single quotes in the scripts, so a quote within it would end the
    // quoting early.
    if (unixFolder_.empty() || unixFolder_.find('\'') != std::string::npos) return;
    // The marker is made inside the mounted file system, so it shows only
    // once the mount is in place.
    ready_ = RunAndWait("mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs '" + unixFolder_ +
                            "' && touch '" + unixFolder_ + "/.mounted'",
                        folder_ + L"\\.mounted") &&
             DeleteFileW((folder_ + L"\\.mounted").c_str());
}

SmallDisk::~SmallDisk() {
    if (!unixFolder_.empty()) {
        // This marker lies beside the mount point, not in it, so it outlives the unmounted file
        // system.
        const std::wstring marker = parent_ + L"\\unmounted";
        RunAndWait("umount '" + unixFolder_ + "' || umount -l '" + unixFolder_ + "'; touch '" +
                       UnixPath(parent_) + "/unmounted'",
                   marker);
        DeleteFileW(marker.c_str());
    }
    // The inner folder goes first, because RemoveDirectoryW takes only empty folders.
    if (!folder_.empty()) RemoveDirectoryW(folder_.c_str());
    if (!parent_.empty()) RemoveDirectoryW(parent_.c_str());
}

bool SmallDisk::RunAndWait(const std::string& script, const std::wstring& marker) const {
    if (!RunUnixShell(script)) return false;
    // 200 looks, 50 ms apart, give the script about 10 seconds.
    for (int i = 0; i < 200; ++i) {
        if (Exists(marker)) return true;
        Sleep(50);
    }
    return false;
}

bool SmallDisk::Fill() const {
    HANDLE file = CreateFileW(File(L"filler").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    static const char zeros[4096] = {};
    DWORD wrote = 0;
    // A failed or short write moves on to half the size, down to one byte, so a remainder under
    // 4096 bytes is filled too.
    for (int size = 4096; size >= 1; size /= 2)
        while (WriteFile(file, zeros, DWORD(size), &wrote, nullptr) && wrote == DWORD(size)) {
        }
    CloseHandle(file);
    return FreeBytes() == 0;
}

unsigned long long SmallDisk::FreeBytes() const {
    ULARGE_INTEGER available = {};
    // The largest value stands for a failed query, so Fill cannot mistake it for a full disk.
    if (!GetDiskFreeSpaceExW((folder_ + L"\\").c_str(), &available, nullptr, nullptr)) return ~0ull;
    return available.QuadPart;
}

} // namespace testing_support
