#pragma once
// The network half of opening an address: a worker creates the decoding
// source stream (connecting, reading the head, pre-buffering), so the window
// goes on answering however long the host takes, and posts the stream back
// to the main window, where the open goes on (app/playing/audio_output.cpp).
//
// A source that nobody wants any more (the user stopped or opened something
// else, the device changed, the player closes) is freed, never played.
#include <windows.h>

#include <memory>
#include <string>

#include "app/program/messages.h"  // MSG_URL_SOURCE_READY, posted to the window a source was started for

struct UrlSource {
    unsigned ticket = 0;  // which StartUrlSource this answers
    DWORD stream = 0;     // the source stream, 0 when none could be had
    int error = 0;        // the library's error code when stream is 0
};

// UI thread: starts the worker for `url` (UTF-8), answering `window`. The
// ticket (never 0) names the answer; 0 when no worker could start.
unsigned StartUrlSource(const std::string& url, HWND window);

// UI thread: the ticket is no longer wanted. Its worker tries no further
// stream form; the answer still comes, and its receiver frees the stream.
void WithdrawUrlSource(unsigned ticket);

// UI thread, for MSG_URL_SOURCE_READY: the answer the message carries.
std::unique_ptr<UrlSource> TakeUrlSource(LPARAM lParam);

// UI thread, at the audio output's shutdown: workers post nothing more and
// free what they get; the answers already posted to `window` are freed here.
// ReopenUrlSources undoes it for the next start of the output.
void CloseUrlSources(HWND window);
void ReopenUrlSources();
