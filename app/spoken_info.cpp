// Spoken information commands. Not built yet: each command does nothing, so
// nothing is said, and the text dialog does not open.
#include "app/spoken_info.h"

void SpeakElapsed() {}
void SpeakRemaining() {}
void SpeakTotal() {}
void SpeakTitle() {}
void SpeakFileName() {}
void SpeakArtist() {}
void SpeakAlbum() {}
void SpeakYear() {}
void SpeakTrack() {}
void SpeakGenre() {}
void SpeakComment() {}
void SpeakBitrate() {}
void SpeakDuration() {}

void ShowTextDialog(const wchar_t*, const std::wstring&) {}
