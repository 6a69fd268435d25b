// Chapters of the current item and the moves between them.
#include "app/playing/chapters.h"

#include "app/playing/audio_output.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/tags/id3v2_frames.h"
#include "common/no_throw.h"
#include "common/text_conversion.h"
#include "platform/bass/include/bass.h"
#include "settings/localization.h"
#include "speech/speech_queue.h"

std::vector<Chapter> Chapters;

namespace {

bool ChaptersSupplied = false;
// The open request whose chapters LoadChapters read last.
unsigned LoadedForRequest = 0;

void AnnounceChapter(int index) {
    std::string text = TranslateUtf8("Chapter ") + std::to_string(index + 1);
    const std::wstring& title = Chapters[size_t(index)].title;
    if (!title.empty()) text += ": " + WideToUtf8(title);
    SpeakText(text, true);
}

bool Perform(const ChapterMove& move) {
    if (!move.moves) return false;
    SeekTo(move.seekTo);
    if (move.index >= 0) AnnounceChapter(move.index);
    else if (move.beginning) SpeakText(TranslateUtf8("Beginning"), true);
    return true;
}

}  // namespace

void LoadChapters(DWORD channel) {
    // Noted before the tags are read, so the request counts as read even when that fails.
    // SetLateChapters then replaces the list directly instead of leaving it for a load that has
    // already run.
    LoadedForRequest = LastOpenRequestSerial();
    NoThrow([&] {
        if (ChaptersSupplied) {
            ChaptersSupplied = false;
            return;
        }
        Chapters.clear();
        if (!channel) return;
        Chapters = ReadVorbisChapters(BASS_ChannelGetTags(channel, BASS_TAG_OGG));
        if (!Chapters.empty()) return;
        const auto* block = reinterpret_cast<const unsigned char*>(BASS_ChannelGetTags(channel, BASS_TAG_ID3V2));
        Chapters = ReadId3Chapters(block, Id3v2BlockLength(block));
    });
}

void SetChapters(const std::vector<Chapter>& list) {
    // Chapters itself may be passed in; then only the flag is set. An empty list clears the flag,
    // so the next load reads the tags.
    if (&list != &Chapters) Chapters = list;
    ChaptersSupplied = !Chapters.empty();
}

void SetLateChapters(const std::wstring& item, const std::vector<Chapter>& list) {
    if (list.empty() || LastOpenRequest() != item) return;
    if (LoadedForRequest != LastOpenRequestSerial()) {
        SetChapters(list);  // still opening: its LoadChapters keeps them
        return;
    }
    Chapters = list;
    // Left set, the flag would make the next item's load keep this item's chapters.
    ChaptersSupplied = false;
}

bool NextChapter() {
    bool moved = false;
    NoThrow([&] {
        if (!Chapters.empty() && OutputStream) moved = Perform(PlanNextChapter(Chapters, GetPlaybackPosition()));
    });
    return moved;
}

// With chapters at 0, 10 and 60 s and the position at 12, 2 s is not more than 3, so the move
// seeks to 0 and announces Chapter 1. At 14 it seeks to 10 and announces Chapter 2.
bool PreviousChapter() {
    bool moved = false;
    NoThrow([&] {
        if (!Chapters.empty() && OutputStream) moved = Perform(PlanPreviousChapter(Chapters, GetPlaybackPosition()));
    });
    return moved;
}
