// The track-change announcement.
#include "app/status/track_announcement.h"

#include <cstring>

#include "app/playing/audio_output.h"
#include "app/program/text_helpers.h"
#include "app/tags/tag_reading.h"
#include "platform/bass/include/bass.h"
#include "speech/speech_queue.h"

namespace {

// `block` must hold at least `offset + width` readable bytes once it begins with "TAG"; a field
// filled to its full width has no closing zero, so `width` is what ends the scan.
std::string Id3v1Field(const char* block, size_t offset, size_t width) {
    if (!block || std::memcmp(block, "TAG", 3) != 0) return std::string();
    const char* field = block + offset;
    size_t n = 0;
    while (n < width && field[n] != '\0') ++n;
    while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
    // ID3v1 has no encoding of its own but is Latin-1 in practice; read as
    // UTF-8, every accented letter would come out garbled.
    return WideToUtf8(Latin1ToWide(std::string(field, n)));
}

}  // namespace

// The three bytes of "TAG" come first, then 30 of title (3 to 32), then 30 of artist (33 to 62).
std::string Id3v1Title(const char* block) { return Id3v1Field(block, 3, 30); }
std::string Id3v1Artist(const char* block) { return Id3v1Field(block, 33, 30); }

std::string TrackAnnouncementText(const std::string& streamTitle, const std::string& title,
                                  const std::string& artist, const std::wstring& entry) {
    if (!streamTitle.empty()) return streamTitle;
    // An artist without a title is not used: the file name is said instead.
    if (!title.empty() && !artist.empty()) return artist + " - " + title;
    if (!title.empty()) return title;
    return WideToUtf8(FileNamePreferringBackslash(entry));
}

void AnnounceTrack(const std::wstring& entry) {
    DWORD channel = SourceStream ? SourceStream : OutputStream;
    if (!channel) return;  // a video
    std::string streamTitle = GetStreamTitle(channel);
    if (!streamTitle.empty()) {
        NoteStreamTitleSpoken(channel, streamTitle);
        SpeakText(streamTitle, true);
        return;
    }
    std::string title = GetTag(channel, "TITLE");
    std::string artist = GetTag(channel, "ARTIST");
    // The ID3v1 block is asked only when TITLE is empty, and an artist already found is kept. A
    // title with no artist is spoken alone.
    if (title.empty()) {
        if (const char* block = BASS_ChannelGetTags(channel, BASS_TAG_ID3)) {
            title = Id3v1Title(block);
            if (artist.empty()) artist = Id3v1Artist(block);
        }
    }
    std::string text = TrackAnnouncementText(std::string(), title, artist, entry);
    // An empty title here means the text is the file name, by the same test as in
    // TrackAnnouncementText; the two must stay in step.
    if (title.empty()) SpeakUtf8(text.c_str(), true);
    else SpeakText(text, true);
}
