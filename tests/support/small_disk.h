#pragma once
// A file system of its own for one test: a tmpfs of a given size, mounted
// (the tests run as root) on a fresh folder by a Unix shell, and seen by
// Wine through drive Z:. A test fills it to meet a full disk where the
// player writes: a recording, the settings, a saved playlist.
#include <string>

namespace testing_support {

class SmallDisk {
public:
    // Mounts a file system of `kilobytes` on a new folder; Ready() tells
    // whether it did.
    explicit SmallDisk(int kilobytes);
    // Unmounts it (nothing on it may be open then) and removes the folder.
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return ready_; }
    // The Windows path of the mounted folder, and of a file in it.
    const std::wstring& Folder() const { return folder_; }
    std::wstring File(const std::wstring& name) const { return folder_ + L"\\" + name; }
    // Fills what is free with a file "filler" until a write fails; false
    // when the disk still has room afterwards.
    bool Fill() const;
    // Bytes free on it now.
    unsigned long long FreeBytes() const;

private:
    bool RunAndWait(const std::string& script, const std::wstring& marker) const;

    std::wstring parent_;   // a temporary folder holding the mount point
    std::wstring folder_;   // the mount point
    std::string unixFolder_;
    bool ready_ = false;
};

} // namespace testing_support
