// The names of the open and save dialogs' filters, looked up by
// TranslateFilterNames; the patterns stay as they are.
#include "settings/translation_groups.h"

namespace {

// Gives French names for file dialog filters, in one table that AddFileFilterTexts hands over.
// Similar names need rows of their own, because "M3U Playlist", "M3U Playlists" and "M3U Playlist
// (*.m3u)" are different texts.
const TextRow kFileFilterTexts[] = {
    {"All Supported", L"Tous les formats pris en charge"},
    {"Audio Files", L"Fichiers audio"},
    {"Video Files", L"Fichiers vidéo"},
    {"Playlists", L"Listes de lecture"},
    {"All Files (*.*)", L"Tous les fichiers (*.*)"},
    {"All Files", L"Tous les fichiers"},
    {"M3U Playlist (*.m3u)", L"Liste de lecture M3U (*.m3u)"},
    {"M3U8 Playlist (*.m3u8)", L"Liste de lecture M3U8 (*.m3u8)"},
    {"M3U Playlist", L"Liste de lecture M3U"},
    {"Playlist Files", L"Fichiers de liste de lecture"},
    {"M3U Playlists", L"Listes de lecture M3U"},
    {"PLS Playlists", L"Listes de lecture PLS"},
    {"Subtitle Files", L"Fichiers de sous-titres"},
    {"OPML Files (*.opml;*.xml)", L"Fichiers OPML (*.opml;*.xml)"},
    {"OPML Files (*.opml)", L"Fichiers OPML (*.opml)"},
    {"IR Files (*.wav;*.flac;*.ogg;*.mp3)", L"Fichiers de réponse impulsionnelle (*.wav;*.flac;*.ogg;*.mp3)"},
    {"WAV Files (*.wav)", L"Fichiers WAV (*.wav)"},
    {"FLAC Files (*.flac)", L"Fichiers FLAC (*.flac)"},
    {"SoundFont Files (*.sf2;*.sf3;*.sfz)", L"Fichiers SoundFont (*.sf2;*.sf3;*.sfz)"},
};

}  // namespace

// A pattern in brackets, such as (*.opml;*.xml), is part of the visible name and is repeated
// unchanged in French. When a dialog's name gains an extension, change both columns here.
void AddFileFilterTexts() { AddTextRows(kFileFilterTexts); }
