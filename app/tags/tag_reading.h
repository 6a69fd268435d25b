#pragma once
// Tags and stream titles of the current item. They are asked of the audio
// library each time rather than cached: a station's title changes while it
// plays, and a copy would have to follow every open and close. UI thread
// only.
#include <windows.h>

#include <string>

// The channel the tag readers ask: SourceStream, else OutputStream; 0 when
// nothing is open.
DWORD TagChannel();

// UTF-8 value of a tag of `channel` (name compared without regard to case);
// empty when absent or when the channel is 0. A long value is cut to a few
// times what the player shows or speaks of it (see shown_text.h).
std::string GetTag(DWORD channel, const char* name);
// Normalised current stream title (UTF-8), empty when none.
std::string GetStreamTitle(DWORD channel);
// "icy-name" of a network stream, empty when none.
std::string GetStationName(DWORD channel);
// "icy-br" in kbit/s, 0 when none or channel 0.
int GetIcyBitrate(DWORD channel);
// The channel's 128-byte ID3v1 block, null when it has none.
const char* Id3v1Block(DWORD channel);

// Artist - title from the tags, each missing part taken from ID3v1; the
// title or the artist alone when only one exists; empty when neither.
std::string TitleAndArtistOf(DWORD channel);

// MSG_STREAM_TITLE_CHANGED on the UI thread: take up the new stream title.
// A title already said for the same channel is not said again.
void OnStreamTitleChanged();
// Tells OnStreamTitleChanged that `title` of `channel` has just been said.
void NoteStreamTitleSpoken(DWORD channel, const std::string& title);
