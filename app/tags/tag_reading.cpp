// A file may carry the same name in several kinds of tag block; GetTag
// always asks them in one order (entry lists, ID3v2 frames, then a network
// stream's headers) so the same file always shows the same value. The
// library's pointers stay its own and may go with the channel, so each is
// copied at once.
#include "app/tags/tag_reading.h"

#include <cstring>
#include <cstdlib>

#include "app/playing/audio_output.h"
#include "app/tags/id3v2_frames.h"
#include "app/tags/tag_text_rules.h"
#include "app/program/text_helpers.h"
#include "common/no_throw.h"
#include "common/edit_field_text.h"
#include "common/shown_text.h"
#include "platform/bass/include/bass.h"
#include "settings/database.h"
#include "settings/database_notice.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

const char* Tags(DWORD channel, DWORD type) { return BASS_ChannelGetTags(channel, type); }

const char* Id3v2FrameFor(const char* name) {
    static const char* const kFrames[][2] = {{"TITLE", "TIT2"}, {"ARTIST", "TPE1"},      {"ALBUM", "TALB"},
                                             {"YEAR", "TYER"},  {"DATE", "TDRC"},        {"TRACK", "TRCK"},
                                             {"TRACKNUMBER", "TRCK"}, {"GENRE", "TCON"}, {"COMMENT", "COMM"}};
    for (const auto& pair : kFrames)
        if (_stricmp(pair[0], name) == 0) return pair[1];
    return nullptr;
}

// RIFF INFO chunks name their entries by four-letter identifiers.
const char* RiffInfoIdFor(const char* name) {
    static const char* const kIds[][2] = {{"TITLE", "INAM"},   {"ARTIST", "IART"}, {"ALBUM", "IPRD"},
                                          {"DATE", "ICRD"},    {"YEAR", "ICRD"},   {"GENRE", "IGNR"},
                                          {"COMMENT", "ICMT"}, {"TRACK", "ITRK"},  {"TRACKNUMBER", "ITRK"}};
    for (const auto& pair : kIds)
        if (_stricmp(pair[0], name) == 0) return pair[1];
    return nullptr;
}

// Tag values are only ever shown or spoken: whole in the text dialog up to
// what its field holds (kEditFieldLimit UTF-16 units), elsewhere cut to
// kShownTextLimit; no encoding takes more than four bytes for one unit. A
// value is cut to this many bytes before it is decoded or copied further,
// so a tag of many megabytes costs the UI thread no more than a short one.
constexpr std::size_t kTagValueBytes = 4 * (kEditFieldLimit + 1);

// Cut to kTagValueBytes at the start of a UTF-8 sequence.
std::string CutTagValue(std::string value) {
    if (value.size() <= kTagValueBytes) return value;
    std::size_t n = kTagValueBytes;
    while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
    value.resize(n);
    return value;
}

}  // namespace

DWORD TagChannel() { return SourceStream ? SourceStream : OutputStream; }

const char* Id3v1Block(DWORD channel) {
    if (!channel) return nullptr;
    const char* block = Tags(channel, BASS_TAG_ID3);
    return block && std::memcmp(block, "TAG", 3) == 0 ? block : nullptr;
}

std::string GetTag(DWORD channel, const char* name) {
    if (!channel || !name) return std::string();
    for (DWORD type : {DWORD(BASS_TAG_OGG), DWORD(BASS_TAG_APE), DWORD(BASS_TAG_MP4), DWORD(BASS_TAG_WMA),
                       DWORD(BASS_TAG_RIFF_INFO), DWORD(BASS_TAG_MF)}) {
        const char* list = Tags(channel, type);
        std::string value = FindListTag(list, name);
        if (value.empty() && type == BASS_TAG_RIFF_INFO && RiffInfoIdFor(name))
            value = FindListTag(list, RiffInfoIdFor(name));
        if (!value.empty()) return CutTagValue(std::move(value));
    }
    if (const char* frame = Id3v2FrameFor(name)) {
        const auto* block = reinterpret_cast<const unsigned char*>(Tags(channel, BASS_TAG_ID3V2));
        std::string value = FindId3v2Frame(block, Id3v2BlockLength(block), frame, kTagValueBytes);
        if (!value.empty()) return value;
    }
    const bool title = _stricmp(name, "TITLE") == 0, artist = _stricmp(name, "ARTIST") == 0,
               genre = _stricmp(name, "GENRE") == 0;
    if (const char* icy = Tags(channel, BASS_TAG_ICY)) {
        if (title || artist) {
            std::string raw = ExtractStreamTitle(Tags(channel, BASS_TAG_META), "StreamTitle");
            if (!raw.empty()) {
                std::string artistPart, titlePart;
                SplitStreamTitle(raw, artistPart, titlePart);
                const std::string& part = title ? titlePart : artistPart;
                if (!part.empty()) return part;
            }
            if (title) {
                std::string name = FindHeaderValue(icy, "icy-name");
                if (!name.empty()) return name;
            }
        } else if (genre) {
            std::string value = FindHeaderValue(icy, "icy-genre");
            if (!value.empty()) return value;
        }
    }
    if (title || genre) return FindHeaderValue(Tags(channel, BASS_TAG_HTTP), title ? "icy-name" : "icy-genre");
    return std::string();
}

std::string GetStreamTitle(DWORD channel) {
    if (!channel) return std::string();
    const char* meta = Tags(channel, BASS_TAG_META);
    if (!meta) return std::string();
    return NormalisedStreamTitle(ExtractStreamTitle(meta, "StreamTitle"));
}

std::string GetStationName(DWORD channel) {
    if (!channel) return std::string();
    std::string name = FindHeaderValue(Tags(channel, BASS_TAG_ICY), "icy-name");
    if (name.empty()) name = FindHeaderValue(Tags(channel, BASS_TAG_HTTP), "icy-name");
    return name;
}

int GetIcyBitrate(DWORD channel) {
    if (!channel) return 0;
    std::string value = FindHeaderValue(Tags(channel, BASS_TAG_ICY), "icy-br");
    if (value.empty()) value = FindHeaderValue(Tags(channel, BASS_TAG_HTTP), "icy-br");
    long rate = std::strtol(value.c_str(), nullptr, 10);
    return rate > 0 && rate < 1000000 ? int(rate) : 0;
}

std::string TitleAndArtistOf(DWORD channel) {
    std::string title = GetTag(channel, "TITLE");
    std::string artist = GetTag(channel, "ARTIST");
    const char* id3v1 = Id3v1Block(channel);
    if (title.empty()) title = Id3v1Text(id3v1, Id3v1Field::Title);
    if (artist.empty()) artist = Id3v1Text(id3v1, Id3v1Field::Artist);
    if (!title.empty() && !artist.empty()) return artist + " - " + title;
    return title.empty() ? artist : title;
}

namespace {
// The stream title said last and its channel: the track announcement of an
// opened station says it, and the first metadata block then brings the same
// title again.
DWORD SpokenTitleChannel = 0;
std::string SpokenTitle;
}  // namespace

void NoteStreamTitleSpoken(DWORD channel, const std::string& title) {
    SpokenTitleChannel = channel;
    SpokenTitle = title;
}

void OnStreamTitleChanged() {
    NoThrow([&] {
        // Stations resend the same title with every metadata block: only a new
        // title on the same channel is kept and spoken.
        static DWORD lastChannel = 0;
        static std::string lastTitle;
        DWORD channel = TagChannel();
        if (!channel) return;
        std::string title = GetStreamTitle(channel);
        if (title.empty()) return;
        if (channel == lastChannel && title == lastTitle) return;
        lastChannel = channel;
        lastTitle = title;
        NoteAutomaticDatabaseWrite(AddSongHistory(Utf8ToWide(title)));
        if (Speech.TrackChange && !(channel == SpokenTitleChannel && title == SpokenTitle)) {
            NoteStreamTitleSpoken(channel, title);
            SpeakText(title, true);
        }
    });
}
