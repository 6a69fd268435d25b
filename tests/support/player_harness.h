#pragma once
// End-to-end harness: runs the real Quavelle.exe under Wine and drives its
// main window from a test.
//
// Each PlayerHarness makes a fresh temporary program folder and copies into it
//   - the built player, BuildDir() + "\app\Quavelle.exe"
//     (CMake puts it at ${CMAKE_BINARY_DIR}/app/Quavelle.exe), and
//   - nvdaControllerClient64.dll from TestBinDir() when that fake exists; it
//     writes every text it is asked to say to "speech-log.txt" in the program
//     folder (SpeechLog() reads it).
// Settings ("Quavelle.ini") and the database live next to the program, so a
// test writes its settings with WriteIni before Start and reads them back
// with IniValue after the player has ended.
//
// The player is a single instance per Wine session: a second player started
// by another test at the same time would hand its files over to ours. Every
// PlayerHarness therefore holds a named lock ("QuavelleHarnessLock") for its
// whole life, so tests that use it run one after another even under ctest -j.
// The lock is recursive on one thread: one test may use several harnesses.
// The lock is the Wine session's: the tests that scripts/test.sh runs in its
// second session (RESOURCE_LOCK player_b) take turns there, beside these.
//
// The test program needs a display (scripts/test.sh runs ctest under
// xvfb-run). All waits poll with a timeout and never block for ever.
#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// Where CMake puts the built player.
std::wstring PlayerExePath();

class PlayerHarness {
public:
    PlayerHarness();
    // Kills a player still running (after a failed test) and removes the folder.
    ~PlayerHarness();
    PlayerHarness(const PlayerHarness&) = delete;
    PlayerHarness& operator=(const PlayerHarness&) = delete;

    // False when the player could not be copied (the test should stop).
    bool Ready() const { return ready_; }
    const std::wstring& ProgramFolder() const { return folder_; }
    std::wstring ExePath() const { return folder_ + L"\\Quavelle.exe"; }
    std::wstring IniPath() const { return folder_ + L"\\Quavelle.ini"; }
    // A file path inside the program folder.
    std::wstring File(const std::wstring& name) const { return folder_ + L"\\" + name; }

    // Writes Quavelle.ini (UTF-8/ASCII text, e.g. "[Playback]\r\nShuffle=1\r\n").
    // Unless the text names them, [Playback] CheckForUpdates=0 and [Services]
    // Releases and YtdlpReleases at a closed local port are added (Start
    // writes them alone when there is no file), so that no test player
    // reaches a real release service.
    bool WriteIni(const std::string& text);
    // One value of Quavelle.ini through the profile functions, `fallback`
    // when missing.
    std::wstring IniValue(const wchar_t* section, const wchar_t* key, const wchar_t* fallback = L"") const;

    // Starts the player with these arguments (each quoted) in `workingDir`
    // (default: the program folder). False when the process could not start
    // or the previous one still runs; a player that has ended may be started
    // again (its settings file stays).
    bool Start(const std::vector<std::wstring>& args = {}, const std::wstring& workingDir = L"");
    // Starts one more process of the same program (a second instance) and
    // waits for it to end; its exit code, or -1 when it did not end in time
    // (it is then killed).
    int RunSecondInstance(const std::vector<std::wstring>& args, const std::wstring& workingDir = L"",
                          DWORD timeoutMs = 20000);

    // The main window (class QuavelleWindow) of the started process, waiting
    // up to timeoutMs for it to be shown and to answer a message (the rest
    // of the start, with the audio output, has then run); null when it did
    // not appear.
    HWND WaitForWindow(DWORD timeoutMs = 20000);
    // The main window as soon as it exists, shown or not, without waiting
    // for it to answer; null when it did not appear within timeoutMs.
    HWND WaitForWindowCreated(DWORD timeoutMs = 20000);
    HWND Window() const { return window_; }
    DWORD ProcessId() const { return pi_.dwProcessId; }
    bool Running() const;

    std::wstring Title() const;
    // WM_COPYDATA to the main window, sent (it returns once handled).
    // Result of the window procedure, or -1 when the send failed.
    LRESULT SendCopyData(ULONG_PTR code, const void* data, DWORD bytes);
    LRESULT SendCopyDataPath(ULONG_PTR code, const std::wstring& path);  // with its zero
    // Posts WM_COMMAND with the command identifier.
    bool PostCommand(int commandId, LPARAM lParam = 0);
    // Sends it: returns once the player has carried the command out (false
    // when it did not answer within 20 s).
    bool SendCommand(int commandId);
    // Sends a message and waits at most 5 s for it to be handled (a
    // round-trip that also shows the window still answers).
    bool Ping();

    // A #32770 window (message box or dialog) of the player's process,
    // waiting up to timeoutMs; null when none appeared.
    HWND WaitForMessageBox(DWORD timeoutMs = 10000);
    // The text of a message box (static control 65535).
    static std::wstring MessageBoxText(HWND box);
    // Presses OK (button 1).
    static bool PressOk(HWND box);

    // Posts WM_CLOSE to the main window.
    bool Close();
    // Waits for the player to end; its exit code, or -1 after the timeout.
    int WaitForExit(DWORD timeoutMs = 20000);

    // What the fake screen reader was asked to say so far (UTF-8 as written
    // by the fake), empty when nothing.
    std::string SpeechLog() const;

    // Writes a short silent PCM WAV file (16-bit stereo, 44100 Hz) that the
    // player can open; for tests that need a file that really plays.
    static bool WriteSilentWav(const std::wstring& path, double seconds = 1.0);

    // A visible top-level window of the player's process of this class (and
    // title, unless null) that is not in `known`, waiting up to ms; null when
    // none showed. "#32770" finds dialogs and message boxes, "#32768" menus.
    HWND FindWindowOfClass(const wchar_t* cls, const wchar_t* title, const std::set<HWND>* known = nullptr,
                           DWORD ms = 20000) const;

private:
    bool ready_ = false;
    std::wstring folder_;
    HANDLE lock_ = nullptr;
    PROCESS_INFORMATION pi_ = {};
    HWND window_ = nullptr;
};

// What the fake screen reader says as a test goes on: each wait takes up
// where the last one found its text.
class SpeechListener {
public:
    explicit SpeechListener(const PlayerHarness& player) : player_(player) {}
    // Waits for an utterance holding `text` after everything heard so far.
    bool WaitToHear(const std::string& text, DWORD ms = 20000);
    // The utterances since the last thing heard, after a quiet while of ms.
    std::string SpokenLately(DWORD ms = 1500);
    // Counts everything said so far as heard.
    void HearAll();

private:
    const PlayerHarness& player_;
    size_t heard_ = 0;
};

// How often `part` occurs in `text`, the occurrences not overlapping.
size_t Occurrences(const std::string& text, const std::string& part);
// Waits until the speech log holds `text` at least `times` times.
bool WaitForSpeech(const PlayerHarness& player, const std::string& text, size_t times = 1, DWORD timeoutMs = 10000);

// Polls `done` every 50 ms until it holds or ms have passed.
bool PollFor(const std::function<bool()>& done, DWORD ms = 20000);

// A message sent with a 20 s limit, so a hung player cannot hang the test;
// the window's answer, 0 when none came.
LRESULT SendWait(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
std::wstring WindowText(HWND window);

// The rows of a list box, their texts and the selected ones.
int ListRows(HWND list);
std::vector<std::wstring> ListRowTexts(HWND list);
std::vector<int> ListSelection(HWND list);

// Posts a key press to a window, as the keyboard would reach it.
void PostKey(HWND window, UINT vk);
// A key press (with Alt held when `alt`) for a list box of a dialog,
// returning once the dialog has handled it. A sent message would be handled
// before the posted key, a posted one after it; so a marker goes through the
// queue behind the key: the list's horizontal extent, set, read back and
// put back.
void PressListKey(HWND list, UINT vk, bool alt = false);
// Tab `tab` of the tab control `tabsId` of `dialog`, chosen the keyboard way
// so that the dialog hears of it: the tab before it (or after it, for the
// first) selected, then an arrow key; returns once the dialog has handled it.
void ShowTabByKeyboard(HWND dialog, int tabsId, int tab);
// A key with Ctrl held, typed as the user would: `dialog` becomes the
// foreground window and the focus goes to its `control` (each waited for),
// then the keys go through the input queue.
void TypeCtrlKey(HWND dialog, HWND control, WORD vk);

bool SetClipboardText(const std::wstring& text);
std::wstring ClipboardText();

// Types a path into the file name of a common Open or Save As dialog and
// takes it (the dialog may still ask, whether to replace a file, say).
bool ChooseFileIn(HWND fileDialog, const std::wstring& path);

} // namespace testing_support
