// Vorbis-comment chapters and the targets of the chapter moves.
#include "app/playing/chapter_rules.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "common/text_conversion.h"

namespace {

// More digits than this cannot name a chapter anyone wrote; they would
// overflow the number.
constexpr int kMaxChapterDigits = 9;

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text, b = *prefix;
        if (a >= 'a' && a <= 'z') a = char(a - 'a' + 'A');
        if (a != b) return false;  // prefix is upper case
    }
    return true;
}

// One integer field as "%d" reads it, followed by ':'. False when there is
// no number or no colon after it.
bool IntField(const char*& p, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || *end != ':') return false;
    p = end + 1;
    return true;
}

bool SecondsField(const char* p, double& value) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    return end != p;
}

// "h:m:s", else "m:s", else "s"; 0 when none matches.
double ChapterTime(const char* text) {
    const char* p = text;
    long hours = 0, minutes = 0;
    double seconds = 0;
    if (IntField(p, hours)) {
        const char* q = p;
        if (IntField(q, minutes) && SecondsField(q, seconds)) return hours * 3600.0 + minutes * 60.0 + seconds;
        if (SecondsField(p, seconds)) return hours * 60.0 + seconds;  // the first field was minutes
    }
    if (SecondsField(text, seconds)) return seconds;
    return 0.0;
}

struct VorbisEntry {
    double start = 0.0;
    std::string name;
};

}  // namespace

std::vector<Chapter> ReadVorbisChapters(const char* comments) {
    std::vector<Chapter> chapters;
    if (!comments) return chapters;
    std::map<int, VorbisEntry> entries;
    for (const char* entry = comments; *entry; entry += std::strlen(entry) + 1) {
        if (!StartsWithNoCase(entry, "CHAPTER")) continue;
        const char* p = entry + 7;
        int number = 0, significant = 0;
        const char* digits = p;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (number == 0 && *p == '0') continue;  // leading zeros: CHAPTER010 is CHAPTER10
            if (++significant > kMaxChapterDigits) break;
            number = number * 10 + (*p - '0');
        }
        if (p == digits || significant > kMaxChapterDigits || number <= 0) continue;
        if (StartsWithNoCase(p, "NAME=")) entries[number].name = p + 5;
        else if (*p == '=') entries[number].start = ChapterTime(p + 1);
    }
    for (const auto& [number, entry] : entries) {
        if (!(entry.start > 0.0 || number == 1)) continue;
        std::wstring title = Utf8ToWide(entry.name);
        if (title.empty()) title = L"Chapter " + std::to_wstring(number);
        chapters.push_back({entry.start, title});
    }
    return chapters;
}

ChapterMove PlanNextChapter(const std::vector<Chapter>& chapters, double position) {
    ChapterMove move;
    for (size_t i = 0; i < chapters.size(); ++i) {
        if (chapters[i].start > position + 0.5) {
            move.moves = true;
            move.seekTo = chapters[i].start;
            move.index = int(i);
            return move;
        }
    }
    return move;
}

ChapterMove PlanPreviousChapter(const std::vector<Chapter>& chapters, double position) {
    ChapterMove move;
    if (chapters.empty()) return move;
    move.moves = true;
    int current = -1;
    for (size_t i = 0; i < chapters.size() && chapters[i].start <= position; ++i) current = int(i);
    if (current == -1) return move;  // before the first chapter: to 0, silently
    if (position - chapters[current].start > 3.0) {
        move.seekTo = chapters[current].start;
        move.index = current;
    } else if (current > 0) {
        move.seekTo = chapters[current - 1].start;
        move.index = current - 1;
    } else {
        move.beginning = true;
    }
    return move;
}
