// Chapter reading is not built yet: an item has no chapters unless they are
// supplied, and the chapter moves do nothing.
#include "app/chapters.h"

std::vector<Chapter> Chapters;

void LoadChapters(DWORD) { Chapters.clear(); }
void SetChapters(const std::vector<Chapter>& list) {
    if (&list != &Chapters) Chapters = list;
}
bool NextChapter() { return false; }
bool PreviousChapter() { return false; }
