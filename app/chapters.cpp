// Least bodies until chapter reading is built: items have no chapters unless
// they are supplied.
#include "app/chapters.h"

std::vector<Chapter> Chapters;

void LoadChapters(DWORD) { Chapters.clear(); }
void SetChapters(const std::vector<Chapter>& list) {
    if (&list != &Chapters) Chapters = list;
}
bool NextChapter() { return false; }
bool PreviousChapter() { return false; }
