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

// A label already joined with its value, spoken with interrupt.
void SpeakLabeledValue(const std::string& utf8Text);

// Modal read-only text dialog (910) owned by MainWindow, its text all
// selected; returns when it is closed. Caption and text are copied.
void ShowTextDialog(const wchar_t* caption, const std::wstring& text);
