#pragma once
// The speech queue: every announcement of the player, from any thread, is
// appended here and spoken later on the user-interface thread, all texts of
// one burst joined with ", " into a single utterance.
#include <windows.h>

#include <string>

// Posted (never sent) to the main window, one post per queued request, with
// wParam 0 and lParam 0; its handler calls FlushSpeechQueue and returns 0.
constexpr UINT MSG_SPEECH_PENDING = WM_USER + 1;

// One queued announcement.
struct SpeechRequest {
    std::wstring text;   // without a terminating NUL of its own
    bool interrupt;      // silence current speech before this utterance
};

// Producers: any thread; they never wait for a screen reader. Outside the
// period between InitSpeechQueue and ShutdownSpeechQueue the text is dropped.
void SpeakText(const std::string& utf8Text, bool interrupt);   // up to its first NUL
void SpeakUtf8(const char* utf8Text, bool interrupt);          // invalid UTF-8 -> empty text
void SpeakWide(const std::wstring& text, bool interrupt);      // up to its first NUL
void SpeakWideChars(const wchar_t* text, bool interrupt);

// Lifecycle and consumer: user-interface thread only.
// `mainWindow` receives MSG_SPEECH_PENDING; pass MainWindow once it is set.
// Always returns true.
bool InitSpeechQueue(HWND mainWindow);
// Cuts off current speech and drops everything still queued.
void ShutdownSpeechQueue();
// Joins everything queued with ", " and speaks it; the oldest request's
// interrupt flag decides whether current speech is silenced first.
void FlushSpeechQueue();
