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
bool Stale = false;              // the file changed under sections still left in it: read it again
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

// A section's text longer than this is left in the file when the file is
// read, until it is first needed (ReadUtf16Splitting).
constexpr size_t kDeferredSectionUnits = 1 << 15;
constexpr size_t kReadBlockUnits = 1 << 19;   // 1 MiB a read

struct Deferral {
    size_t headerOrdinal;   // the section's header, counted from 0
    DeferredText where;
};

// Reads `units` of UTF-16 text from the file's current place, a block at a
// time into one buffer, split into lines as the document splits them (ends
// CR, LF or CR LF). Keeps every line in `kept` (ended CR LF) except those of
// a section whose text grows beyond kDeferredSectionUnits: they are left in
// the file, named in `deferrals`. So a start does not touch the memory a long
// saved playlist takes before its window shows: under Wine each fresh page
// costs tens of microseconds, and 15 MB of text cost a quarter of a second.
// Linear in the file's size; a line is held whole only when it is kept or
// could be a header.
bool ReadUtf16Splitting(HANDLE file, size_t units, std::wstring* kept, std::vector<Deferral>* deferrals) {
    std::vector<wchar_t> block(std::min(units, kReadBlockUnits));
    std::wstring line, body;
    size_t headers = 0;
    bool deferring = false;      // the current section's text stays in the file
    bool skipping = false;       // this line can be no header and is not kept
    bool lineHasText = false;    // a character that is no blank came on this line
    bool atLineStart = true, afterCR = false, bodyStartPending = false;
    uint64_t lineStart = 0, bodyStart = 0;
    auto finishBody = [&](uint64_t end) {
        if (headers == 0) return;
        if (deferring) deferrals->push_back({headers - 1, {bodyStart, static_cast<size_t>(end - bodyStart)}});
        else *kept += body;
        body.clear();
    };
    auto endLine = [&] {
        bool header = false;
        if (!skipping && lineHasText) {
            size_t s = 0, e = line.size();
            while (s < e && IsProfileBlank(line[s])) ++s;
            while (e > s && IsProfileBlank(line[e - 1])) --e;
            if (s < e && line[s] == L'[') {
                size_t close = e - 1;
                while (close > s && line[close] != L']') --close;
                header = close > s;
            }
        }
        if (header) {
            finishBody(lineStart);
            *kept += line;
            *kept += L"\r\n";
            ++headers;
            deferring = false;
            bodyStartPending = true;
        } else if (headers == 0) {
            *kept += line;
            *kept += L"\r\n";
        } else if (!deferring) {
            body += line;
            body += L"\r\n";
            if (body.size() > kDeferredSectionUnits) {
                deferring = true;
                body.clear();
            }
        }
        line.clear();
        skipping = lineHasText = false;
        atLineStart = true;
    };
    for (uint64_t base = 0; base < units;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(block.size(), units - base));
        if (!ReadBytes(file, block.data(), count * sizeof(wchar_t))) return false;
        for (size_t i = 0; i < count; ++i) {
            const wchar_t c = block[i];
            if (afterCR) {
                afterCR = false;
                if (c == L'\n') continue;
            }
            if (atLineStart) {
                lineStart = base + i;
                if (bodyStartPending) bodyStart = lineStart;
                bodyStartPending = atLineStart = false;
            }
            if (skipping) {
                while (i < count && block[i] != L'\r' && block[i] != L'\n') ++i;
                if (i == count) break;
            }
            const wchar_t d = block[i];
            if (d == L'\r' || d == L'\n') {
                endLine();
                afterCR = d == L'\r';
                continue;
            }
            if (!lineHasText && !IsProfileBlank(d)) {
                lineHasText = true;
                if (deferring && d != L'[') {
                    skipping = true;
                    continue;
                }
            }
            line += d;
        }
        base += count;
    }
    if (!atLineStart) endLine();
    if (bodyStartPending) bodyStart = units;
    finishBody(units);
    return true;
}

// The text of a section left in the file.
bool ReadDeferred(const std::wstring& path, const DeferredText& where, std::wstring* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER at = {};
    at.QuadPart = static_cast<LONGLONG>(sizeof(wchar_t) * (1 + where.offset));   // after the mark
    bool ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != FALSE;
    if (ok) {
        text->resize(where.units);
        ok = ReadBytes(file, text->data(), where.units * sizeof(wchar_t));
    }
    CloseHandle(file);
    return ok;
}

// The file's text; false when it exists but cannot be read. With
// `deferrals`, a UTF-16 file's long sections are left in it (above).
bool ReadText(const std::wstring& path, std::wstring* text, Encoding* encoding,
              std::vector<Deferral>* deferrals) {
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
        const size_t units = (fileSize - 2) / sizeof(wchar_t);
        if (deferrals && units > kDeferredSectionUnits) {
            ok = ReadUtf16Splitting(file, units, text, deferrals);
            CloseHandle(file);
            if (!ok) {
                text->clear();
                deferrals->clear();
            }
            return ok;
        }
        text->resize(units);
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

// Brings Document up to the file at IniPath plus our unsaved changes. Lock
// held. Long sections may stay in the file (ResolveDeferred reads them),
// unless `wholeFile` or changes of ours wait to be made again.
void Sync(bool wholeFile = false) {
    const std::wstring& path = IniPath;
    if (Loaded && !Stale && path == LoadedPath && !Unreadable && StampOf(path) == Stamp) return;
    Stale = false;
    if (!Loaded || path != LoadedPath) {
        // Unsaved changes belong to the file they were made for.
        Pending.clear();
        InPlace = 0;
    }
    FileStamp before = StampOf(path);
    std::wstring text;
    Encoding encoding = Encoding::Utf16;
    std::vector<Deferral> deferrals;
    const bool defer = !wholeFile && Pending.empty();
    Unreadable = !path.empty() && !ReadText(path, &text, &encoding, defer ? &deferrals : nullptr);
    Document.Parse(std::move(text));
    for (const Deferral& deferral : deferrals) Document.Defer(deferral.headerOrdinal, deferral.where);
    FileEncoding = encoding;
    Stamp = before;
    LoadedPath = path;
    Loaded = true;
    for (const PendingChange& change : Pending) Apply(change);
}

// Reads the sections left in the file into the document, before anything
// but another section's lookup touches it. Should the file have changed
// since it was read, it is read again, whole. Lock held.
void ResolveDeferred() {
    if (!Document.HasDeferred()) return;
    for (const std::shared_ptr<const DeferredText>& deferred : Document.AllDeferred()) {
        std::wstring text;
        if (!ReadDeferred(LoadedPath, *deferred, &text) || !(StampOf(LoadedPath) == Stamp)) {
            Stale = true;
            Sync(true);
            return;
        }
        Document.FillDeferred(deferred, std::move(text));
    }
}

// Sync, and the sections left in the file read when `section` is one of
// them (null: whichever).
void SyncFor(const wchar_t* section) {
    Sync();
    if (!section || Document.Deferred(section)) ResolveDeferred();
}

// Lock held.
void KeepPending(PendingChange change) {
    change.serial = ++LastChange;
    Pending.push_back(std::move(change));
}

void Change(PendingChange change) {
    std::lock_guard<std::mutex> guard(Lock);
    SyncFor(nullptr);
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
    SyncFor(section ? section : L"");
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
    SyncFor(section ? section : L"");
    std::vector<std::wstring> names;
    for (IniEntry& entry : Document.SectionEntries(section ? section : L"")) names.push_back(std::move(entry.key));
    return names;
}

std::vector<IniEntry> IniReadSection(const wchar_t* section) {
    const std::wstring name = section ? section : L"";
    std::vector<IniEntry> entries;
    std::shared_ptr<const std::wstring> unparsed;
    std::shared_ptr<const DeferredText> deferred;
    std::wstring path;
    FileStamp stamp;
    {
        std::lock_guard<std::mutex> guard(Lock);
        Sync();
        deferred = Document.Deferred(name);
        path = LoadedPath;
        stamp = Stamp;
    }
    if (deferred) {
        // Left in the file when it was read (a long saved playlist, read on
        // its worker): read without the lock, as below.
        std::wstring text;
        const bool read = ReadDeferred(path, *deferred, &text) && StampOf(path) == stamp;
        std::lock_guard<std::mutex> guard(Lock);
        Sync();
        if (read) Document.FillDeferred(deferred, std::move(text));
    }
    {
        std::lock_guard<std::mutex> guard(Lock);
        SyncFor(name.c_str());
        unparsed = Document.UnparsedText(name);
        if (!unparsed) entries = Document.SectionEntries(name);
    }
    if (unparsed) {
        // Read for the first time (a long saved playlist on its worker): taken
        // apart without the lock, so the other threads' settings do not wait.
        ProfileDocument::LooseSection loose = ProfileDocument::TakeApart(std::move(unparsed));
        entries = loose.Entries();
        std::lock_guard<std::mutex> guard(Lock);
        SyncFor(name.c_str());
        if (!Document.Adopt(name, std::move(loose))) entries = Document.SectionEntries(name);
    }
    for (IniEntry& entry : entries) entry.value = ProfileValueText(entry.value, kIniWholeValue);
    return entries;
}

void IniWriteSection(const wchar_t* section, const std::vector<IniEntry>& entries) {
    std::lock_guard<std::mutex> guard(Lock);
    SyncFor(nullptr);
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
        SyncFor(nullptr);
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

uint64_t IniFileBytes() { return StampOf(IniPath).size; }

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
    Stale = false;
    LoadedPath.clear();
    Stamp = FileStamp();
}
