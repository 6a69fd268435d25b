// The settings file in memory: reading it, following changes other programs
// make to it, and writing it whole through a temporary file.
#include "settings/ini_file.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "common/file_names.h"
#include "common/text_conversion.h"
#include "common/whole_file.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace {

enum class Encoding { Utf16, Ansi };

// What identifies the file's contents without reading it.
struct FileStamp {
    bool exists = false;
    ULONGLONG size = 0;
    FILETIME written = {};
    FILETIME created = {};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && size == o.size && CompareFileTime(&written, &o.written) == 0 &&
               CompareFileTime(&created, &o.created) == 0;
    }
};

// A change not yet written, kept to be made again when another program
// rewrites the file before our next save.
struct PendingChange {
    enum Kind { Set, DeleteKey, DeleteSection, WriteSection } kind;
    std::wstring section, key, value;
    std::vector<IniEntry> entries;
    uint64_t serial = 0;         // order of the changes, from 1
};

// Held only while a save puts its whole copy in place, never while one is
// written, so a save never waits for another one's disk. Taken before Lock.
std::mutex CommitLock;
std::mutex Lock;                 // guards everything below
ProfileDocument Document;
bool Loaded = false;             // Document holds LoadedPath as of Stamp
bool Unreadable = false;         // the file exists but could not be read: never written over
std::wstring LoadedPath;
FileStamp Stamp;                 // the file as last read or written
Encoding FileEncoding = Encoding::Utf16;
std::vector<PendingChange> Pending;
uint64_t LastChange = 0;         // serial of the newest change
uint64_t LastSnapshot = 0;       // serial of the newest copy a save took
uint64_t InPlace = 0;            // the copy the file holds, of those this run wrote
int SavesWriting = 0;            // saves between their copy and its end

std::atomic<IniSaveWriteHook> WriteHook{nullptr};   // see SetIniSaveWriteHook

FileStamp StampOf(const std::wstring& path) {
    FileStamp stamp;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return stamp;
    stamp.exists = true;
    stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stamp.written = data.ftLastWriteTime;
    stamp.created = data.ftCreationTime;
    return stamp;
}

// Reads `count` bytes from the file's current place; false when it ends sooner.
bool ReadBytes(HANDLE file, void* into, size_t count) {
    size_t done = 0;
    while (done < count) {
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(count - done < (1u << 30) ? count - done : (1u << 30));
        if (!ReadFile(file, static_cast<char*>(into) + done, want, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// The file's text; false when it exists but cannot be read.
bool ReadText(const std::wstring& path, std::wstring* text, Encoding* encoding) {
    text->clear();
    *encoding = Encoding::Utf16;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    LARGE_INTEGER size = {};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart < (1LL << 31);
    const size_t fileSize = ok ? static_cast<size_t>(size.QuadPart) : 0;
    // The file as we write it, UTF-16 LE after its mark, goes straight into
    // the text: a long saved playlist is then read without a second copy.
    unsigned char mark[2] = {};
    if (ok && fileSize >= 2 && ReadBytes(file, mark, 2) && mark[0] == 0xFF && mark[1] == 0xFE) {
        text->resize((fileSize - 2) / sizeof(wchar_t));
        ok = ReadBytes(file, text->data(), text->size() * sizeof(wchar_t));
        CloseHandle(file);
        if (!ok) text->clear();
        return ok;
    }
    std::string bytes;
    if (ok) {
        bytes.resize(fileSize);
        LARGE_INTEGER start = {};
        ok = SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ReadBytes(file, bytes.data(), bytes.size());
    }
    CloseHandle(file);
    if (!ok) return false;

    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    if (!Utf16FileText(bytes, *text)) {
        // A UTF-8 mark is taken as Wine's profile functions take it; written
        // back in UTF-16, which every system's profile functions read.
        UINT codePage = CP_ACP;
        size_t skip = 0;
        if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
            codePage = CP_UTF8;
            skip = 3;
        } else if (n > 0) {
            *encoding = Encoding::Ansi;
        }
        if (n > skip) {
            int units = MultiByteToWideChar(codePage, 0, bytes.data() + skip, static_cast<int>(n - skip), nullptr, 0);
            text->resize(units > 0 ? static_cast<size_t>(units) : 0);
            if (units > 0) {
                MultiByteToWideChar(codePage, 0, bytes.data() + skip, static_cast<int>(n - skip), text->data(), units);
            }
        }
    }
    return true;
}

// The bytes to store: in the file's ANSI code page while every character
// survives it, else UTF-16 LE with its mark (and the file stays UTF-16).
std::string Encode(const std::wstring& text, Encoding* encoding) {
    if (*encoding == Encoding::Ansi) {
        std::string ansi;
        int bytes = text.empty() ? 0
                                 : WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                                       0, nullptr, nullptr);
        if (bytes > 0) {
            ansi.resize(static_cast<size_t>(bytes));
            WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), ansi.data(), bytes, nullptr,
                                nullptr);
        }
        // A round trip catches both unknown characters and best-fit
        // replacements ("e" for "e-acute" in another code page).
        std::wstring back;
        if (!ansi.empty()) {
            int units = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
            back.resize(units > 0 ? static_cast<size_t>(units) : 0);
            if (units > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), back.data(), units);
        }
        if (back == text) return ansi;
        *encoding = Encoding::Utf16;
    }
    std::string bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

bool Apply(const PendingChange& change) {
    switch (change.kind) {
    case PendingChange::Set:
        return Document.Set(change.section, change.key, change.value);
    case PendingChange::DeleteKey:
        return Document.DeleteKey(change.section, change.key);
    case PendingChange::DeleteSection:
        return Document.DeleteSection(change.section);
    case PendingChange::WriteSection:
        return Document.WriteSection(change.section, change.entries);
    }
    return false;
}

// Brings Document up to the file at IniPath plus our unsaved changes. Lock held.
void Sync() {
    const std::wstring& path = IniPath;
    if (Loaded && path == LoadedPath && !Unreadable && StampOf(path) == Stamp) return;
    if (!Loaded || path != LoadedPath) {
        // Unsaved changes belong to the file they were made for.
        Pending.clear();
        InPlace = 0;
    }
    FileStamp before = StampOf(path);
    std::wstring text;
    Encoding encoding = Encoding::Utf16;
    Unreadable = !path.empty() && !ReadText(path, &text, &encoding);
    Document.Parse(std::move(text));
    FileEncoding = encoding;
    Stamp = before;
    LoadedPath = path;
    Loaded = true;
    for (const PendingChange& change : Pending) Apply(change);
}

// Lock held.
void KeepPending(PendingChange change) {
    change.serial = ++LastChange;
    Pending.push_back(std::move(change));
}

void Change(PendingChange change) {
    std::lock_guard<std::mutex> guard(Lock);
    Sync();
    if (Apply(change)) KeepPending(std::move(change));
}

// The copy a save writes: the usual one, or, while another save still
// writes that, one of its own, so two saves on two threads write at once.
// Lock held.
std::wstring CopyPath(const std::wstring& path, uint64_t snapshot) {
    if (SavesWriting == 0) return WholeFileTempPath(path);
    return path + L"." + std::to_wstring(snapshot) + L".tmp";
}

// A save from its copy on: counted for CopyPath until it ends, however.
struct SaveWriting {
    SaveWriting() { ++SavesWriting; }  // Lock held
    ~SaveWriting() {
        std::lock_guard<std::mutex> guard(Lock);
        --SavesWriting;
    }
};

} // namespace

std::wstring IniGetString(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, size_t width) {
    std::lock_guard<std::mutex> guard(Lock);
    Sync();
    const std::wstring* value = Document.Find(section ? section : L"", key ? key : L"");
    return value ? ProfileValueText(*value, width) : ProfileFallbackText(fallback, width);
}

int IniGetInt(const wchar_t* section, const wchar_t* key, int fallback) {
    // The system reads the number through a buffer of 30 characters.
    std::wstring text = IniGetString(section, key, L"", 30);
    int value = 0;
    if (text.empty() || !ParseProfileInteger(text, &value)) return fallback;
    return value;
}

void IniSetString(const wchar_t* section, const wchar_t* key, const std::wstring& value) {
    Change({PendingChange::Set, section ? section : L"", key ? key : L"", value, {}});
}

void IniSetInt(const wchar_t* section, const wchar_t* key, int value) {
    IniSetString(section, key, std::to_wstring(value));
}

void IniSetBool(const wchar_t* section, const wchar_t* key, bool value) {
    IniSetString(section, key, value ? L"1" : L"0");
}

void IniDeleteKey(const wchar_t* section, const wchar_t* key) {
    Change({PendingChange::DeleteKey, section ? section : L"", key ? key : L"", L"", {}});
}

void IniDeleteSection(const wchar_t* section) {
    Change({PendingChange::DeleteSection, section ? section : L"", L"", L"", {}});
}

std::vector<std::wstring> IniSectionNames() {
    std::lock_guard<std::mutex> guard(Lock);
    Sync();
    return Document.SectionNames();
}

std::vector<std::wstring> IniKeyNames(const wchar_t* section) {
    std::lock_guard<std::mutex> guard(Lock);
    Sync();
    std::vector<std::wstring> names;
    for (IniEntry& entry : Document.SectionEntries(section ? section : L"")) names.push_back(std::move(entry.key));
    return names;
}

std::vector<IniEntry> IniReadSection(const wchar_t* section) {
    const std::wstring name = section ? section : L"";
    std::vector<IniEntry> entries;
    std::shared_ptr<const std::wstring> unparsed;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Sync();
        unparsed = Document.UnparsedText(name);
        if (!unparsed) entries = Document.SectionEntries(name);
    }
    if (unparsed) {
        // Read for the first time (a long saved playlist on its worker): taken
        // apart without the lock, so the other threads' settings do not wait.
        ProfileDocument::LooseSection loose = ProfileDocument::TakeApart(std::move(unparsed));
        entries = loose.Entries();
        std::lock_guard<std::mutex> guard(Lock);
        Sync();
        if (!Document.Adopt(name, std::move(loose))) entries = Document.SectionEntries(name);
    }
    for (IniEntry& entry : entries) entry.value = ProfileValueText(entry.value, kIniWholeValue);
    return entries;
}

void IniWriteSection(const wchar_t* section, const std::vector<IniEntry>& entries) {
    std::lock_guard<std::mutex> guard(Lock);
    Sync();
    PendingChange change{PendingChange::WriteSection, section ? section : L"", L"", L"", {}};
    if (!Document.WriteSection(change.section, entries)) return;
    change.entries = entries;
    KeepPending(std::move(change));
}

bool IniSave() {
    // The document is locked only while it is copied into bytes and while
    // the saved changes are struck off; the disk is written outside every
    // lock, so neither the other threads nor another save wait for it. The
    // copies are numbered as they are taken: one that is whole only after a
    // newer one is in place is dropped, as the newer holds all it holds.
    std::string bytes;
    uint64_t snapshot = 0;
    uint64_t upTo = 0;
    std::wstring path;
    std::wstring copy;
    std::optional<SaveWriting> writing;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Sync();
        if (IniPath.empty() || Unreadable) return false;
        if (Pending.empty() && (Stamp.exists || Document.Empty())) return true;
        bytes = Encode(Document.Serialize(), &FileEncoding);
        snapshot = ++LastSnapshot;
        upTo = Pending.empty() ? 0 : Pending.back().serial;
        path = IniPath;
        copy = CopyPath(path, snapshot);
        writing.emplace();
    }
    if (IniSaveWriteHook hook = WriteHook.load()) hook();
    if (!WriteTempCopy(path, copy, bytes)) return false;
    std::lock_guard<std::mutex> committing(CommitLock);
    {
        std::lock_guard<std::mutex> guard(Lock);
        if (snapshot < InPlace && path == LoadedPath) {
            DeleteFileW(copy.c_str());
            return true;
        }
    }
    if (!ReplaceWithTempCopy(copy, path)) return false;
    std::lock_guard<std::mutex> guard(Lock);
    // Changes made while the file was written stay pending for the next save.
    if (path == LoadedPath) {
        InPlace = snapshot;
        Pending.erase(Pending.begin(), std::find_if(Pending.begin(), Pending.end(),
                                                    [upTo](const PendingChange& c) { return c.serial > upTo; }));
    }
    Stamp = StampOf(path);
    return true;
}

void IniRemoveLeftoverCopies() {
    if (IniPath.empty()) return;
    DeleteFileW(WholeFileTempPath(IniPath).c_str());
    const std::wstring folder = IniPath.substr(0, IniPath.size() - GetFileNameFromPath(IniPath).size());
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((IniPath + L".*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((folder + found.cFileName).c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

bool IniHasUnsavedChanges() {
    std::lock_guard<std::mutex> guard(Lock);
    return !Pending.empty();
}

void SetIniSaveWriteHook(IniSaveWriteHook hook) { WriteHook = hook; }

void IniForgetDocument() {
    std::lock_guard<std::mutex> guard(Lock);
    Document = ProfileDocument();
    Pending.clear();
    InPlace = 0;
    Loaded = false;
    Unreadable = false;
    LoadedPath.clear();
    Stamp = FileStamp();
}
