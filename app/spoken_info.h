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

// Modal read-only text dialog (910) owned by MainWindow. The caption is not
// copied: the caller keeps it alive until the dialog has shown it.
void ShowTextDialog(const wchar_t* caption, const std::wstring& text);
