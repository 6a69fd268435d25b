#pragma once
// The chapter list of the current item. UI thread only.
#include <windows.h>

#include <string>
#include <vector>

struct Chapter {
    double start;        // seconds from the start of the item
    std::wstring title;
};

// Chapters of the current item; empty for a live stream or a video.
extern std::vector<Chapter> Chapters;

// Rebuilds Chapters from the tags of `channel` (0 empties the list).
void LoadChapters(DWORD channel);
// Replaces Chapters with a copy of `list`.
void SetChapters(const std::vector<Chapter>& list);
bool NextChapter();
bool PreviousChapter();
