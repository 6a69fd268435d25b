#pragma once
// Paths that tests need: the build and source folders (given by ctest as
// Unix paths, seen by Wine through drive Z:) and fresh temporary folders.
#include <string>
#include <vector>

namespace testing_support {

// Windows form of a Unix path under Wine ("/a/b" -> "Z:\a\b").
std::wstring WindowsPathFromUnix(const std::string& unixPath);

// The build folder, the source folder and the folder of the test programs.
std::wstring BuildDir();
std::wstring SourceDir();
std::wstring TestBinDir();
// Where the build puts the fakes of outside programs and libraries
// (tests/fakes), under their real names.
std::wstring FakesDir();

// A new empty folder under the system temporary folder, removed with its
// contents when the returned object goes away.
class TempDir {
public:
    explicit TempDir(const wchar_t* prefix = L"qvt");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::wstring& path() const { return path_; }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }
private:
    std::wstring path_;
};

// The names of the files (not folders) in a folder, in the order found.
std::vector<std::wstring> FileNamesIn(const std::wstring& folder);

// Whole-file helpers for fixtures.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);

} // namespace testing_support
