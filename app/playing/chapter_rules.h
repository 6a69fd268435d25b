#pragma once
// The chapter list's element, the Vorbis-comment chapter reader and the
// choice of target of the chapter moves. No Win32 here, so it is tested on
// its own.
#include <string>
#include <vector>

struct Chapter {
    double start;        // seconds from the start of the item
    std::wstring title;
};

// Chapters of CHAPTERnnn=time and CHAPTERnnnNAME=name comments in a list of
// NUL-terminated UTF-8 entries ended by an empty entry (null: none), in
// ascending chapter number. Only chapter 1 may start at 0.
std::vector<Chapter> ReadVorbisChapters(const char* comments);

// What a chapter move does. index is the 0-based chapter announced, -1 for
// none; beginning: "Beginning" is said.
struct ChapterMove {
    bool moves = false;
    double seekTo = 0.0;
    int index = -1;
    bool beginning = false;
};
// The next chapter that starts more than half a second after `position`.
ChapterMove PlanNextChapter(const std::vector<Chapter>& chapters, double position);
// Back to the start of the current chapter when more than 3 s into it, else
// to the chapter before; before the first chapter, to 0.
ChapterMove PlanPreviousChapter(const std::vector<Chapter>& chapters, double position);
