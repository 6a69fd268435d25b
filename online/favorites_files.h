#pragma once
// The files the radio favorites are exported to and imported from: an M3U
// playlist written as UTF-8 with a byte-order mark, and M3U or PLS playlists
// read in whatever encoding they come (UTF-8, UTF-16 with its mark, or the
// ANSI code page as the fallback for text that is not valid UTF-8). Only
// http and https entries are stations. No Win32; any thread.
#include <string>
#include <vector>

struct StationEntry {
    std::wstring name;
    std::wstring url;
};

// The export text: mark, "#EXTM3U", then "#EXTINF:-1,<name>" and the address
// for each station, lines ended by CR LF. Line breaks inside a name or an
// address become one space each run, so every station stays two lines.
std::string FavoritesM3uText(const std::vector<StationEntry>& stations);

// Writes the export text to `path` (created, or replaced once the new file is
// whole: common/whole_file.h). False when it could not be written; an old
// file then stays as it was.
bool WriteFavoritesFile(const std::wstring& path, const std::vector<StationEntry>& stations);

// The stations of an M3U file's bytes: each http(s) line, named by the
// #EXTINF title before it (a line that is neither clears that title), else
// by its address. Lines longer than 4095 bytes are not read.
std::vector<StationEntry> ReadM3uStations(const std::string& bytes);
// The stations of a PLS file's bytes: File1 to File1000 of [playlist], gaps
// allowed, read with the rules of the profile functions; an http(s) entry is
// named by its TitleN, else by its address.
std::vector<StationEntry> ReadPlsStations(const std::string& bytes);
// By the extension after the last point of the path (".pls", any case, is
// PLS; anything else M3U). Empty when the file cannot be read.
std::vector<StationEntry> ReadStationFile(const std::wstring& path);
