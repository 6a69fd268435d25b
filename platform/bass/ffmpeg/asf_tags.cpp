/*
 * Turns FFmpeg's metadata dictionary into one tag list by a fixed table, adding each attribute
 * found under its WMA name and, where that differs, under a plain name too.
 */
#include "platform/bass/ffmpeg/asf_tags.h"

#include <cstring>
#include <deque>
#include <utility>

#include "platform/bass/tag_store.h"

namespace bassffmpeg {

std::string AsfTagList(const AVDictionary* metadata) {
    // The columns are FFmpeg's key, the WMA name and the plain name. A file with both WM/Year and
    // date gets two WM/Year entries, the one from WM/Year first.
    static const char* const kNames[][3] = {
        {"title", "Title", "Title"},           {"artist", "Author", "Artist"},
        {"album", "WM/AlbumTitle", "Album"},   {"album_artist", "WM/AlbumArtist", "AlbumArtist"},
        {"genre", "WM/Genre", "Genre"},        {"track", "WM/TrackNumber", "Track"},
        {"comment", "Description", "Comment"}, {"composer", "WM/Composer", "Composer"},
        {"WM/Year", "WM/Year", "Year"},        {"date", "WM/Year", "Date"},
        {"copyright", "Copyright", "Copyright"},
    };
    std::deque<std::pair<std::string, std::string>> entries;
    for (const auto& n : kNames) {
        const AVDictionaryEntry* e = av_dict_get(metadata, n[0], nullptr, 0);
        if (!e || !e->value || !*e->value) continue;
        entries.emplace_back(n[1], e->value);
        if (std::strcmp(n[1], n[2]) != 0) entries.emplace_back(n[2], e->value);
    }
    return entries.empty() ? std::string() : bass_standin::MakeTagList(entries);
}

} // namespace bassffmpeg
