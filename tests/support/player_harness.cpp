/*
 * Runs the built player in a temporary program folder and drives it from outside with window
 * messages, key input and the clipboard. A harness takes the session's lock, makes the folder and
 * copies the program; Start then launches it, and WaitForWindow or WaitForWindowCreated stores the
 * main window. Title, the commands, Ping and Close work on that stored window and fail while it is
 * null. The free functions drive dialogs and list boxes by handle, and the speech helpers read the
 * log in the program folder.
 */
#include "tests/support/player_harness.h"

#include "tests/support/program_start.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

#include <commctrl.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

std::wstring PlayerExePath() { return BuildDir() + L"\\app\\Quavelle.exe"; }

static std::wstring QuoteArgument(const std::wstring& arg) {
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L"\"";
    return out;
}

// The program's path goes first as argument zero, so args begin at index one in the player. On
// success the caller owns both handles in pi.
static bool StartProcess(const std::wstring& exe, const std::vector<std::wstring>& args,
                         const std::wstring& workingDir, PROCESS_INFORMATION& pi) {
    std::wstring commandLine = QuoteArgument(exe);
    for (const std::wstring& arg : args) commandLine += L" " + QuoteArgument(arg);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    return StartProgram(exe.c_str(), commandLine.data(), FALSE, 0, nullptr, workingDir.c_str(), si, pi);
}

PlayerHarness::PlayerHarness() {
    lock_ = CreateMutexW(nullptr, FALSE, L"QuavelleHarnessLock");
    if (lock_) {
        DWORD waited = WaitForSingleObject(lock_, 500000);
        // WAIT_ABANDONED also gives ownership: the earlier holder ended without releasing the
        // mutex. After other results lock_ is cleared, so that the destructor does not release a
        // mutex this thread does not own.
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
            CloseHandle(lock_);
            lock_ = nullptr;
        }
    }
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
        std::wstringstream name;
        name << tmp << L"qvplayer-" << GetCurrentProcessId() << L"-" << GetTickCount64() << L"-" << ++counter;
        // CreateDirectoryW fails on a name that exists, so success proves the folder is new. After
        // a failure the counter gives the next attempt another name.
        if (CreateDirectoryW(name.str().c_str(), nullptr)) folder_ = name.str();
    }
    if (folder_.empty()) return;
    if (!CopyFileW(PlayerExePath().c_str(), ExePath().c_str(), FALSE)) return;
    std::wstring fakeNvda = TestBinDir() + L"\\nvdaControllerClient64.dll";
    if (GetFileAttributesW(fakeNvda.c_str()) != INVALID_FILE_ATTRIBUTES)
        CopyFileW(fakeNvda.c_str(), File(L"nvdaControllerClient64.dll").c_str(), FALSE);
    ready_ = true;
}

// The order matters: the player has to be gone before its folder is removed, since a running
// program's file cannot be deleted. The lock goes last, so the next harness starts after this
// player has ended.
PlayerHarness::~PlayerHarness() {
    if (pi_.hProcess) {
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi_.hProcess, 99);
            WaitForSingleObject(pi_.hProcess, 5000);
        }
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
    }
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(folder_), ec);
    }
    if (lock_) {
        ReleaseMutex(lock_);
        CloseHandle(lock_);
    }
}

// A test player must never reach a real web service, and only the tests
// about updates want the release check at start-up: unless the test's own
// settings name them, the check is off and both release services point at a
// closed local port (the yt-dlp self-update asks 5 s after every start).
static bool NamesKey(const std::string& text, const std::string& key) {
    // A match counts at the start of a line alone. Without that test "Releases=" would be found
    // inside "YtdlpReleases=" and its own default would be left out. The section is not looked at.
    for (size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1))
        if (at == 0 || text[at - 1] == '\n') return true;
    return false;
}

// Puts the line directly below an existing section header, because the profile functions would not
// look into a second section of the same name. Without the header the section is appended, after a
// line break if the text lacks one at its end.
static void AddKey(std::string& text, const std::string& section, const std::string& line) {
    const std::string header = "[" + section + "]\r\n";
    const size_t at = text.find(header);
    if (at != std::string::npos) {
        text.insert(at + header.size(), line + "\r\n");
        return;
    }
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += header + line + "\r\n";
}

// From an empty text this makes [Playback] with CheckForUpdates=0, then [Services] with Releases
// above YtdlpReleases, as the later key is inserted right below the header.
static std::string WithTestDefaults(std::string text) {
    if (!NamesKey(text, "CheckForUpdates")) AddKey(text, "Playback", "CheckForUpdates=0");
    if (!NamesKey(text, "YtdlpReleases")) AddKey(text, "Services", "YtdlpReleases=https://127.0.0.1:9");
    if (!NamesKey(text, "Releases")) AddKey(text, "Services", "Releases=https://127.0.0.1:9");
    return text;
}

bool PlayerHarness::WriteIni(const std::string& text) { return WriteFileBytes(IniPath(), WithTestDefaults(text)); }

std::wstring PlayerHarness::IniValue(const wchar_t* section, const wchar_t* key, const wchar_t* fallback) const {
    wchar_t buf[4096];
    GetPrivateProfileStringW(section, key, fallback, buf, 4096, IniPath().c_str());
    return buf;
}

// The handles of a player that has ended are closed here before pi_ is filled again. window_ is
// cleared too, since it belonged to that process; a new wait for the window has to follow.
bool PlayerHarness::Start(const std::vector<std::wstring>& args, const std::wstring& workingDir) {
    if (!ready_ || Running()) return false;
    if (pi_.hProcess) {
        CloseHandle(pi_.hProcess);
        CloseHandle(pi_.hThread);
        pi_ = {};
    }
    window_ = nullptr;
    if (GetFileAttributesW(IniPath().c_str()) == INVALID_FILE_ATTRIBUTES) WriteFileBytes(IniPath(), WithTestDefaults(""));
    return StartProcess(ExePath(), args, workingDir.empty() ? folder_ : workingDir, pi_);
}

// Uses its own process information, so pi_ and window_ go on describing the first player. A
// process that could not be started also gives -1.
int PlayerHarness::RunSecondInstance(const std::vector<std::wstring>& args, const std::wstring& workingDir,
                                     DWORD timeoutMs) {
    PROCESS_INFORMATION pi = {};
    if (!StartProcess(ExePath(), args, workingDir.empty() ? folder_ : workingDir, pi)) return -1;
    int result = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 99);
        WaitForSingleObject(pi.hProcess, 5000);
    }
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return result;
}

namespace {
struct FindWindowQuery {
    DWORD processId;
    const wchar_t* className;
    bool visibleOnly;
    HWND found;
};

// Returning TRUE goes on to the next window, FALSE ends the enumeration. EnumWindows then returns
// FALSE as well, so the caller looks at query->found instead of its result.
BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM param) {
    auto* query = reinterpret_cast<FindWindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != query->processId) return TRUE;
    if (query->visibleOnly && !IsWindowVisible(hwnd)) return TRUE;
    wchar_t cls[64];
    if (!GetClassNameW(hwnd, cls, 64) || wcscmp(cls, query->className) != 0) return TRUE;
    query->found = hwnd;
    return FALSE;
}

// Searches before it looks at the clock, so a timeout of 0 still makes one search. If process is
// given, its end cuts the wait short, as no window can come from it any more.
HWND PollForWindow(DWORD processId, const wchar_t* className, bool visibleOnly, DWORD timeoutMs,
                   HANDLE process) {
    ULONGLONG end = GetTickCount64() + timeoutMs;
    for (;;) {
        FindWindowQuery query = {processId, className, visibleOnly, nullptr};
        EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&query));
        if (query.found) return query.found;
        if (GetTickCount64() >= end) return nullptr;
        if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
        Sleep(50);
    }
}
} // namespace

HWND PlayerHarness::WaitForWindow(DWORD timeoutMs) {
    if (!pi_.hProcess) return nullptr;
    const ULONGLONG start = GetTickCount64();
    window_ = PollForWindow(pi_.dwProcessId, L"QuavelleWindow", true, timeoutMs, pi_.hProcess);
    if (!window_) return nullptr;
    // Shown first, started afterwards: the window answers while the start
    // waits for its workers, so its status bar may still be on the way.
    const ULONGLONG waited = GetTickCount64() - start;
    // Both waits share one time limit: with 20000 ms given and 3000 used for finding the window,
    // 17000 remain for the answer. At least 1 ms is left for the message.
    const DWORD left = waited < timeoutMs ? static_cast<DWORD>(timeoutMs - waited) : 1;
    DWORD_PTR result = 0;
    // A window that does not answer is forgotten, so later commands fail at once instead of
    // waiting on it.
    if (!SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, left, &result)) window_ = nullptr;
    return window_;
}

HWND PlayerHarness::WaitForWindowCreated(DWORD timeoutMs) {
    if (!pi_.hProcess) return nullptr;
    window_ = PollForWindow(pi_.dwProcessId, L"QuavelleWindow", false, timeoutMs, pi_.hProcess);
    return window_;
}

// A wait of 0 ms only asks for the state: WAIT_TIMEOUT means the process has not ended.
bool PlayerHarness::Running() const {
    return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT;
}

std::wstring PlayerHarness::Title() const {
    wchar_t buf[1024] = L"";
    DWORD_PTR result = 0;
    // WM_GETTEXT with a time-out, so a busy player cannot hang the test.
    if (!window_ || !SendMessageTimeoutW(window_, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf),
                                         SMTO_ABORTIFHUNG, 5000, &result))
        return std::wstring();
    return buf;
}

// WM_COPYDATA has to be sent, not posted, because the data is valid only while the call lasts.
LRESULT PlayerHarness::SendCopyData(ULONG_PTR code, const void* data, DWORD bytes) {
    if (!window_) return -1;
    COPYDATASTRUCT cds = {};
    cds.dwData = code;
    cds.cbData = bytes;
    cds.lpData = const_cast<void*>(data);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 10000, &result))
        return -1;
    return static_cast<LRESULT>(result);
}

// The size is in bytes and includes the final zero: a path of 10 characters is sent as 22 bytes.
LRESULT PlayerHarness::SendCopyDataPath(ULONG_PTR code, const std::wstring& path) {
    return SendCopyData(code, path.c_str(), static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
}

// True means that the message was queued, not that the player has acted on it.
bool PlayerHarness::PostCommand(int commandId, LPARAM lParam) {
    return window_ && PostMessageW(window_, WM_COMMAND, static_cast<WPARAM>(commandId), lParam);
}

bool PlayerHarness::SendCommand(int commandId) {
    DWORD_PTR result = 0;
    return window_ &&
           SendMessageTimeoutW(window_, WM_COMMAND, static_cast<WPARAM>(commandId), 0, SMTO_NORMAL, 20000, &result);
}

bool PlayerHarness::Ping() {
    DWORD_PTR result = 0;
    return window_ && SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

HWND PlayerHarness::WaitForMessageBox(DWORD timeoutMs) {
    if (!pi_.hProcess) return nullptr;
    return PollForWindow(pi_.dwProcessId, L"#32770", true, timeoutMs, pi_.hProcess);
}

std::wstring PlayerHarness::MessageBoxText(HWND box) {
    wchar_t buf[2048] = L"";
    HWND text = GetDlgItem(box, 65535);
    if (text) SendMessageTimeoutW(text, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(buf), SMTO_NORMAL, 5000, nullptr);
    return buf;
}

// Posted, so it returns before the box has closed.
bool PlayerHarness::PressOk(HWND box) {
    return PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

bool PlayerHarness::Close() { return window_ && PostMessageW(window_, WM_CLOSE, 0, 0); }

// The process handle stays open, so the exit code can be asked for again until the next Start.
int PlayerHarness::WaitForExit(DWORD timeoutMs) {
    if (!pi_.hProcess) return -1;
    if (WaitForSingleObject(pi_.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(pi_.hProcess, &code);
    return static_cast<int>(code);
}

// The frame count is cut to a whole number: 0.5 s gives 22050 frames.
bool PlayerHarness::WriteSilentWav(const std::wstring& path, double seconds) {
    const unsigned rate = 44100;
    unsigned frames = static_cast<unsigned>(seconds * rate);
    return WriteFileBytes(path, Pcm16Wav(rate, 2, frames, [](std::uint32_t) -> std::int16_t { return 0; }));
}

std::string PlayerHarness::SpeechLog() const { return ReadFileBytes(File(L"speech-log.txt")); }

namespace {

// What FindWindowOfClass looks for, handed to the callback through its LPARAM. Windows in known
// are passed over, so a test can note the windows it has and then wait for a new one; null passes
// over none.
struct WindowQuery {
    DWORD pid;
    const wchar_t* cls;
    const wchar_t* title;  // null: any
    const std::set<HWND>* known;
    HWND found;
};

BOOL CALLBACK FindQueriedWindow(HWND hwnd, LPARAM param) {
    auto* q = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    wchar_t cls[64] = {}, title[256] = {};
    GetClassNameW(hwnd, cls, 64);
    GetWindowTextW(hwnd, title, 256);
    if (pid == q->pid && IsWindowVisible(hwnd) && wcscmp(cls, q->cls) == 0 && (!q->title || wcscmp(title, q->title) == 0) &&
        (!q->known || !q->known->count(hwnd))) {
        q->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND PlayerHarness::FindWindowOfClass(const wchar_t* cls, const wchar_t* title, const std::set<HWND>* known,
                                      DWORD ms) const {
    WindowQuery q{ProcessId(), cls, title, known, nullptr};
    PollFor([&] {
        q.found = nullptr;
        EnumWindows(FindQueriedWindow, reinterpret_cast<LPARAM>(&q));
        return q.found != nullptr;
    }, ms);
    return q.found;
}

// Moves heard_ to just behind the match. Whatever was said before the match is skipped with it, so
// texts have to be waited for in the order they are spoken. After a timeout heard_ stays where it
// was.
bool SpeechListener::WaitToHear(const std::string& text, DWORD ms) {
    return PollFor([&] {
        const std::string log = player_.SpeechLog();
        const size_t at = log.find(text, heard_);
        if (at == std::string::npos) return false;
        heard_ = at + text.size();
        return true;
    }, ms);
}

// heard_ may stand in the middle of an utterance: after "Track" was found in "speak:Track one", "
// one" is left over. Starting at the next "speak:" drops that rest. The whole log then counts as
// heard.
std::string SpeechListener::SpokenLately(DWORD ms) {
    Sleep(ms);
    const std::string log = player_.SpeechLog();
    const size_t from = log.find("speak:", heard_);
    heard_ = log.size();
    return from == std::string::npos ? std::string() : log.substr(from);
}

void SpeechListener::HearAll() { heard_ = player_.SpeechLog().size(); }

// The search goes on behind the match, so "aa" occurs twice in "aaaa". part must not be empty, or
// the search would not move on.
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Counts from the start of the log, unlike SpeechListener, so times has to include what was said
// earlier.
bool WaitForSpeech(const PlayerHarness& player, const std::string& text, size_t times, DWORD timeoutMs) {
    return PollFor([&] { return Occurrences(player.SpeechLog(), text) >= times; }, timeoutMs);
}

// done is tested before the clock, so it runs at least once even with ms at 0. The time it takes
// itself is not limited here.
bool PollFor(const std::function<bool()>& done, DWORD ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done()) {
        if (GetTickCount64() >= end) return false;
        Sleep(50);
    }
    return true;
}

// result starts at 0 and stays so when no answer comes; a caller cannot tell that from a real
// answer of 0. ListRows, for one, then reports an empty list.
LRESULT SendWait(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 20000, &result);
    return static_cast<LRESULT>(result);
}

std::wstring WindowText(HWND window) {
    wchar_t text[1024] = {};
    SendWait(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

int ListRows(HWND list) { return static_cast<int>(SendWait(list, LB_GETCOUNT)); }

// The row count is asked for again in each round, so the loop follows a list that changes
// meanwhile. Windows copies the text of LB_GETTEXT between the processes, which lets a buffer of
// the test be filled by the player.
std::vector<std::wstring> ListRowTexts(HWND list) {
    std::vector<std::wstring> rows;
    for (int i = 0; i < ListRows(list); ++i) {
        wchar_t text[1024] = {};
        SendWait(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        rows.push_back(text);
    }
    return rows;
}

// LB_GETSEL gives a positive number for a selected row, 0 for others and LB_ERR, which is -1, on
// failure; hence the test for more than 0.
std::vector<int> ListSelection(HWND list) {
    std::vector<int> rows;
    for (int i = 0; i < ListRows(list); ++i)
        if (SendWait(list, LB_GETSEL, static_cast<WPARAM>(i)) > 0) rows.push_back(i);
    return rows;
}

void PostKey(HWND window, UINT vk) { PostMessageW(window, WM_KEYDOWN, vk, 0); }

void ShowTabByKeyboard(HWND dialog, int tabsId, int tab) {
    HWND tabs = GetDlgItem(dialog, tabsId);
    SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tabs), TRUE);
    // TCM_SETCURSEL does not notify the dialog, the arrow key does. For tab 2, tab 1 is set and
    // the right arrow pressed; for tab 0, tab 1 is set and the left arrow pressed.
    SendWait(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab == 0 ? 1 : tab - 1));
    PostKey(tabs, tab == 0 ? VK_LEFT : VK_RIGHT);
    PollFor([&] { return SendWait(tabs, TCM_GETCURSEL) == tab; }, 5000);
    SendWait(dialog, WM_NULL);
}

void PressListKey(HWND list, UINT vk, bool alt) {
    // Static, so that successive presses use different marks, 0x5001 first, and the mark of an
    // earlier press is not taken for this one.
    static WPARAM marker = 0x5000;
    const WPARAM extent = static_cast<WPARAM>(SendWait(list, LB_GETHORIZONTALEXTENT));
    const WPARAM mark = ++marker;
    // Bit 29 of lParam tells that Alt is down.
    if (alt) PostMessageW(list, WM_SYSKEYDOWN, vk, 1 << 29);
    else PostMessageW(list, WM_KEYDOWN, vk, 0);
    PostMessageW(list, LB_SETHORIZONTALEXTENT, mark, 0);
    // The key may close the dialog and destroy the list, so a vanished window ends the wait too.
    PollFor([&] { return !IsWindow(list) || static_cast<WPARAM>(SendWait(list, LB_GETHORIZONTALEXTENT)) == mark; });
    if (IsWindow(list)) SendWait(list, LB_SETHORIZONTALEXTENT, extent);
}

void TypeCtrlKey(HWND dialog, HWND control, WORD vk) {
    // Typed keys go to the focus of the foreground window's thread. The
    // dialog is made active before its focus is set: an activation that came
    // later would put back the focus the dialog had when it was last left.
    const auto threadInfo = [dialog] {
        // On failure info is zeroed, so its handles are null and the polls below try again.
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info)) info = {};
        return info;
    };
    SetForegroundWindow(dialog);
    PollFor([&] { return GetForegroundWindow() == dialog && threadInfo().hwndActive == dialog; }, 10000);
    SendWait(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    PollFor([&] { return threadInfo().hwndFocus == control; }, 10000);
    INPUT keys[4] = {};
    for (INPUT& k : keys) k.type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_CONTROL;
    keys[1].ki.wVk = vk;
    keys[2].ki.wVk = vk;
    keys[2].ki.dwFlags = KEYEVENTF_KEYUP;
    keys[3].ki.wVk = VK_CONTROL;
    keys[3].ki.dwFlags = KEYEVENTF_KEYUP;
    // Ctrl down, key down, key up, Ctrl up: given in one call, the four events are not mixed with
    // other input. Releasing Ctrl last keeps it held for the key and leaves it up for later input.
    SendInput(4, keys, sizeof(INPUT));
    SendWait(dialog, WM_NULL);
}

// OpenClipboard fails while another window has the clipboard open, so it is tried again for up to
// 2 s.
bool SetClipboardText(const std::wstring& text) {
    if (!PollFor([] { return OpenClipboard(nullptr) != FALSE; }, 2000)) return false;
    EmptyClipboard();
    // The clipboard takes movable memory. Once SetClipboardData succeeds the block belongs to the
    // system, so it must not be freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    memcpy(GlobalLock(block), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(block);
    bool ok = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    return ok;
}

// The handle belongs to the clipboard, so the text is copied out before CloseClipboard. The result
// is empty when the clipboard holds no text or could not be opened.
std::wstring ClipboardText() {
    std::wstring text;
    if (!PollFor([] { return OpenClipboard(nullptr) != FALSE; }, 2000)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = p;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool ChooseFileIn(HWND fileDialog, const std::wstring& path) {
    if (!fileDialog) return false;
    HWND name = GetDlgItem(fileDialog, 0x47C);       // the file name box (cmb13)
    if (!name) name = GetDlgItem(fileDialog, 0x480);  // or its plain edit (edt1)
    if (!name) return false;
    // Sent, so the name is in place before the OK posted next is handled. OK is posted because the
    // dialog may answer it with a question of its own, and a sent message would wait for that to
    // be closed.
    SendWait(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    return PostMessageW(fileDialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(fileDialog, IDOK))) != FALSE;
}

} // namespace testing_support
