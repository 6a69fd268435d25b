#include "app/program/startup.h"

#include <cstdint>
#include <string>
#include <vector>

#include "app/playing/handover.h"
#include "app/program/main_window.h"
#include "app/playlists/playlist_files.h"
#include "app/program/restore_state.h"
#include "app/playlists/startup_playlist.h"
#include "app/program/startup_workers.h"
#include "app/playing/transport.h"
#include "common/command_line.h"
#include "common/program_folder.h"
#include "resources/command_ids.h"
#include "settings/database_notice.h"
#include "settings/file_types.h"
#include "settings/hotkeys.h"
#include "settings/ini_file.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/log.h"
#include "resources/quavelle_ids.h"
#include "youtube/youtube_dialog.h"

// Arguments after the program name.
static std::vector<std::wstring> CommandLineArguments() {
    const wchar_t* commandLine = GetCommandLineW();
    return CommandLineArgumentsOf(commandLine ? commandLine : L"");
}

void AddCommandLineFiles() {
    std::vector<PlaylistFileEntry> entries;
    for (const std::wstring& arg : CommandLineArguments()) {
        if (!PathExists(arg)) continue;
        if (!IsPlaylistFile(arg)) {
            entries.push_back({arg, false});
            continue;
        }
        std::vector<PlaylistFileEntry> listed = ReadPlaylistFileEntries(arg);
        entries.insert(entries.end(), std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    }
    SetStartupPlaylist(std::move(entries));
}

// Libraries loaded by name come from the program folder, its "lib" folder
// and the system folder only.
static void RestrictLibrarySearch() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                             LOAD_LIBRARY_SEARCH_SYSTEM32);
}

static void AddLibFolder() {
    std::wstring folder = ProgramFilePath(L"lib");
    if (!folder.empty()) SetDllDirectoryW(folder.c_str());
}

// A settings file longer than this is read on a worker at the start (bytes;
// 1 MB holds some thousands of saved playlist entries).
constexpr uint64_t kSettingsReadOnWorkerBytes = 1 << 20;

// How long a start waits for a closing player to end before it starts
// anyway; a player's shutdown takes a few seconds at most.
constexpr DWORD kClosingPlayerWaitMs = 10000;

static void ShowStartupError(const char* text) {
    MessageBoxW(nullptr, TranslateText(text), kProductName, MB_ICONERROR);
}

// The main window's class; no settings are needed for it.
static bool RegisterMainWindowClass(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    wc.hIconSm = LoadIconW(instance, MAKEINTRESOURCEW(IDI_APP_ICON));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDR_MAIN_MENU);
    wc.lpszClassName = kMainWindowClass;
    return RegisterClassExW(&wc) != 0;
}

// The destruction sequence posts the quit message: left in the queue it
// would end the next message box at once.
static void DiscardQuitMessage() {
    MSG quit;
    PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

// Gives each message to the YouTube dialog first; while that dialog is in
// front or holds the focus, accelerators are not translated.
static int RunMessageLoop(HACCEL accelerators) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        HWND youtube = GetYouTubeDialog();
        if (youtube) {
            if (IsDialogMessageW(youtube, &msg)) continue;
            if (GetForegroundWindow() == youtube || IsChild(youtube, GetFocus())) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                continue;
            }
        }
        if (accelerators && MainWindow && TranslateAcceleratorW(MainWindow, accelerators, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

int RunPlayer(HINSTANCE instance, int showCommand) {
    RestrictLibrarySearch();
    LogInit();
    AddLibFolder();

    ComputeIniPath();
    // A long saved playlist makes the settings file long to read, and under
    // Wine the window system's own start (at the first class) takes about as
    // long: such a file is read on a worker meanwhile. A short one is read
    // here, before any thread exists: under Wine the first thread makes every
    // stdio call of the window system's start (its input method's 500 KB
    // table, read a character at a time) take a lock, which costs more than
    // the short read.
    int allowMultiple = 0;
    auto readSettings = [&allowMultiple] { allowMultiple = IniGetInt(L"Playback", L"AllowMultipleInstances", 0); };
    StartupStep settingsRead;
    const bool longSettings = IniFileBytes() > kSettingsReadOnWorkerBytes;
    if (longSettings) BeginStartupStep(settingsRead, readSettings);
    const bool classRegistered = RegisterMainWindowClass(instance);
    if (longSettings) TakeStartupStep(settingsRead);
    else readSettings();

    std::vector<std::wstring> args = CommandLineArguments();
    bool haveFiles = AnyArgumentExists(args);

    // The handle stays open for the life of the running player; the mutex
    // goes away with the process.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSingleInstanceMutex);
    bool alreadyRunning = GetLastError() == ERROR_ALREADY_EXISTS;
    if (alreadyRunning && (allowMultiple == 0 || haveFiles)) {
        HWND running = FindWindowW(kMainWindowClass, nullptr);
        if (running) {
            if (HandOverToRunningInstance(running, args)) {
                if (mutex) CloseHandle(mutex);
                return 0;
            }
            // That player is closing: this one takes its place once it is
            // gone, with the settings it saved. Its mutex goes with its process.
            if (mutex) WaitForSingleObject(mutex, kClosingPlayerWaitMs);
        }
    }

    InitTranslations();
    LoadSettings();
    LoadHotkeys();
    ResetYouTubeState();
    AddCommandLineFiles();

    if (!classRegistered) {
        AbandonStartupWorkers();
        ShowStartupError("Failed to register window class.");
        return 1;
    }

    HACCEL accelerators = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDR_ACCELERATORS));
    // With files to play, the audio output starts beside the window's
    // creation: it is most of the time until the first sound, and the user
    // asked for that sound. Otherwise it waits for the window (below).
    if (!CurrentPlaylist.empty()) BeginAudioBeforeWindow();

    HWND hwnd = CreateWindowExW(0, kMainWindowClass, kProductName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 500, 150, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        // A creation that fails half-way still runs the destruction sequence.
        AbandonStartupWorkers();
        DiscardQuitMessage();
        ShowStartupError("Failed to create window.");
        return 1;
    }

    // Translated before the window is shown, so nothing needs redrawing;
    // StartPlayer draws the bar again once the menu is prepared.
    if (HMENU menu = GetMenu(hwnd)) TranslateMenu(menu);
    ShowWindow(hwnd, showCommand);
    UpdateWindow(hwnd);
    // The common controls, the audio output with the database (unless begun
    // above), and the saved playlist (when the command line named nothing)
    // load on workers once the window is shown (begun earlier, the libraries
    // they load slow its creation down); the start takes them in its order.
    BeginStartupWorkers(CurrentPlaylist.empty());

    // The window is there at once; what needs the audio output starts now.
    if (!StartPlayer(hwnd)) {
        AbandonStartupWorkers();
        DiscardQuitMessage();
        ShowStartupError("Failed to create window.");
        return 1;
    }
    // Closed while a box of the start was up: the shutdown has run.
    if (PlayerClosing()) return 0;
    // Nobody waits for the file types to be mended: after the window.
    if (Playback.RegisterFileTypes) RegisterAllFileTypes();

    // Told before anything plays, once the window can own the box.
    ReportDatabaseProblem(hwnd);
    AnswerSentMessages();
    SavedPlaybackState saved = TakeSavedPlaylist();
    if (CurrentPlaylist.empty() && !StartupScanPending() && !PlayerClosing()) RestorePlaybackState(std::move(saved));

    return RunMessageLoop(accelerators);
}
