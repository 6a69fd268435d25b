#pragma once
// The chapter list of the current item. UI thread only: the end-of-download
// notification of a network stream arrives on an engine thread and is
// posted here (MSG_STREAM_DOWNLOADED) before the list is reloaded.
#include <windows.h>

#include <string>
#include <vector>

#include "app/playing/chapter_rules.h"

// Chapters of the current item; empty for a live stream or a video.
extern std::vector<Chapter> Chapters;

// Rebuilds Chapters from the tags of `channel` (0 empties the list): the
// Vorbis chapter comments, else the ID3v2 chapter frames. A list given by
// SetChapters is kept once instead.
void LoadChapters(DWORD channel);
// Replaces Chapters with a copy of `list`; a non-empty list is kept by the
// next LoadChapters.
void SetChapters(const std::vector<Chapter>& list);
// Chapters that arrive after their item was asked to open (a podcast's
// chapters document): taken only while `item` is the item last asked to
// open; at once when its open has already read its chapters, else kept by
// that open's LoadChapters.
void SetLateChapters(const std::wstring& item, const std::vector<Chapter>& list);
bool NextChapter();
bool PreviousChapter();
