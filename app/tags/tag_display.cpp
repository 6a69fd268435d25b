// Display texts of the current item: tag values as read, each with its
// translated fall-back.
#include "app/tags/tag_display.h"

#include <windows.h>

#include <cmath>

#include "app/playing/audio_output.h"
#include "app/playing/current_entry.h"
#include "app/playing/transport.h"
#include "app/program/text_helpers.h"
#include "app/tags/tag_reading.h"
#include "app/tags/tag_text_rules.h"
#include "audio/tempo_processor.h"
#include "common/file_names.h"
#include "platform/bass/include/bass.h"
#include "settings/localization.h"

namespace {

// Builds the wide texts shown for the current item. The tag getters ask TagChannel for a channel,
// take 0 as nothing playing, then try their sources in a fixed order until one gives a non-empty
// value. Values stay UTF-8 until the end, and a translated message stands in when every source is
// empty. No value is kept between calls, so a station's new title shows up at the next call.
std::wstring Translated(const char* key) { return TranslateText(key); }

// The first non-empty tag of the names, else the ID3v1 field; empty when
// none, and "Nothing playing" is the caller's.
std::string FirstTag(DWORD channel, std::initializer_list<const char*> names) {
    // The order of the names is their priority: with {"DATE", "YEAR"}, a DATE in any tag block
    // wins over a YEAR. An empty value counts as absent.
    for (const char* name : names) {
        std::string value = GetTag(channel, name);
        if (!value.empty()) return value;
    }
    return std::string();
}

std::wstring TagText(std::initializer_list<const char*> names, Id3v1Field field, const char* fallback) {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    std::string value = FirstTag(channel, names);
    // Id3v1Text takes a null block and gives an empty text, so a channel without ID3v1 simply
    // reaches the fall-back.
    if (value.empty()) value = Id3v1Text(Id3v1Block(channel), field);
    if (value.empty()) return Translated(fallback);
    return Utf8ToWide(value);
}

}  // namespace

std::wstring OpenedItemTitle() {
    const OutsideItem* outside = OpenedOutsideItem();
    // MediaMode 2 counts as playing even without a channel, so the title is still given then.
    if (!outside || !(TagChannel() || MediaMode == 2)) return std::wstring();
    return outside->title;
}

std::wstring GetTitleText() {
    DWORD channel = TagChannel();
    if (channel) {
        // Asked before the tags because GetTag answers TITLE with the station name when a station
        // sends no title.
        std::string stream = GetStreamTitle(channel);
        if (!stream.empty()) return Utf8ToWide(stream);
        std::string text = TitleAndArtistOf(channel);
        if (!text.empty()) return Utf8ToWide(text);
    }
    // Also reached with channel 0, so this must come before "Nothing playing" is chosen.
    std::wstring known = OpenedItemTitle();
    if (!known.empty()) return known;
    return Translated(channel ? "No title" : "Nothing playing");
}

std::wstring GetArtistText() { return TagText({"ARTIST"}, Id3v1Field::Artist, "No artist"); }

std::wstring GetAlbumText() {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    std::string value = GetTag(channel, "ALBUM");
    if (value.empty()) value = Id3v1Text(Id3v1Block(channel), Id3v1Field::Album);
    // GetTag has no header fall-back for ALBUM, so the station name is asked for here.
    if (value.empty()) value = GetStationName(channel);
    if (value.empty()) return Translated("No album");
    return Utf8ToWide(value);
}

std::wstring GetYearText() { return TagText({"DATE", "YEAR"}, Id3v1Field::Year, "No year"); }
std::wstring GetCommentText() { return TagText({"COMMENT", "DESCRIPTION"}, Id3v1Field::Comment, "No comment"); }

std::wstring GetTrackText() {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    std::string value = FirstTag(channel, {"TRACKNUMBER", "TRACK"});
    // ID3v1 holds the track as a number in one byte, not as a text field, so TagText cannot serve
    // here.
    if (value.empty()) value = Id3v1Track(Id3v1Block(channel));
    if (value.empty()) return Translated("No track");
    return Utf8ToWide(value);
}

std::wstring GetGenreText() {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    std::string value = GetTag(channel, "GENRE");
    if (value.empty()) value = Id3v1GenreShown(Id3v1Block(channel));
    if (value.empty()) return Translated("No genre");
    return Utf8ToWide(value);
}

std::wstring GetBitrateText() {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    BASS_CHANNELINFO info = {};
    float bitrate = 0.0f;
    // Written as a negated comparison so that a NaN bitrate is refused as well as zero and
    // negative ones.
    if (!BASS_ChannelGetInfo(channel, &info) || !BASS_ChannelGetAttribute(channel, BASS_ATTRIB_BITRATE, &bitrate) ||
        !(bitrate > 0.0f))
        return Translated("Unknown bitrate");
    const char* layout = info.chans == 1 ? "Mono" : info.chans == 2 ? "Stereo" : "Multi-channel";
    // Capped before rounding because long has 32 bits on Windows; 127.6 becomes 128.
    long rounded = std::lround(std::fmin(bitrate, 1e9f));
    std::wstring text = FillFormat(Translated("%.0f kbps, %d Hz, %s"),
                                   {std::to_wstring(rounded), std::to_wstring(info.freq), Translated(layout)});
    return text.substr(0, 127);
}

std::wstring GetDurationText() {
    DWORD channel = TagChannel();
    if (!channel) return Translated("Nothing playing");
    TempoProcessor* processor = GetTempoProcessor();
    if (processor && processor->IsActive()) return FormatTime(processor->GetLength());
    QWORD length = BASS_ChannelGetLength(channel, BASS_POS_BYTE);
    // BASS reports failure as a length with all bits set, which must be caught before it is
    // converted to seconds.
    if (length != QWORD(-1)) return FormatTime(BASS_ChannelBytes2Seconds(channel, length));
    return Translated("Unknown duration");
}

std::wstring SourceTextOf(const std::wstring& item) {
    // Must be tested first: the file name rule would cut an address at its last slash.
    if (IsUrl(item)) return item;
    return FileNamePreferringBackslash(item);
}

// What plays, as key 0 and the window title name it: an item opened outside
// the playlist (YouTube) by its own address, not the entry before it.
std::wstring GetSourceText() {
    if (const std::wstring* source = PlayingSource()) return SourceTextOf(*source);
    return Translated("Nothing playing");
}
