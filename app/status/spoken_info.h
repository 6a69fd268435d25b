#pragma once
// Spoken information commands (position, length and tags of the current item)
// and the read-only text dialog that shows one tag text. UI thread only.
#include <string>

void SpeakElapsed();
void SpeakRemaining();
void SpeakTotal();
void SpeakTitle();
void SpeakFileName();
void SpeakArtist();
void SpeakAlbum();
void SpeakYear();
void SpeakTrack();
void SpeakGenre();
void SpeakComment();
void SpeakBitrate();
void SpeakDuration();

// "Duration: 1 hour, 0 minutes, 5 seconds" in the active language, each part
// agreeing with its count; hours only from an hour on, minutes only from a
// minute on. `seconds` at least 0.
std::wstring SpokenDurationText(long long seconds);

// A label already joined with its value, spoken with interrupt.
void SpeakLabeledValue(const std::string& utf8Text);

// Modal read-only text dialog (910) owned by MainWindow, its text all
// selected; returns when it is closed. Caption and text are copied.
void ShowTextDialog(const wchar_t* caption, const std::wstring& text);
