#pragma once
// The text rules of playlist files, without any file or system access:
// splitting M3U bytes into entry lines, joining an entry to the playlist's
// folder, and writing the M3U bytes the Playlist Manager saves.
#include <string>
#include <vector>

// The entry lines of an M3U or M3U8 file's bytes: a leading UTF-8 byte order
// mark dropped; lines of any length, ended by LF, CR LF or the end; each line
// trimmed of leading blanks and tabs and of trailing CR, LF, tabs and blanks;
// empty lines and lines starting with '#' left out. Bytes, not yet decoded.
std::vector<std::string> M3uEntryLines(const std::string& bytes);
// The same lines of a file's text already decoded (a UTF-16 file).
std::vector<std::wstring> M3uEntryLines(const std::wstring& text);

// What a relative entry is joined to: `path` cut after its last '\' or '/'
// (kept), or "" for a bare name.
std::wstring FolderOfPath(const std::wstring& path);

// folder + name with one separator between them, also when the folder ends
// with one already (a drive root "C:\").
std::wstring JoinFolderAndName(const std::wstring& folder, const std::wstring& name);

// An address with a scheme: letters, digits, '+', '-' or '.' (two or more,
// starting with a letter) followed by "://".
bool HasAddressScheme(const std::wstring& text);

// A playlist entry made full against `baseFolder` (the playlist's folder,
// ending with a separator): addresses, drive paths ("C:...") and UNC paths
// ("\\server\share") stay as they are; a leading '\' or '/' means the root
// of the base folder's drive (or its UNC share); anything else is relative
// to the base folder.
std::wstring JoinPlaylistEntry(const std::wstring& baseFolder, const std::wstring& entry);

// The bytes of a saved playlist: the UTF-8 byte order mark, "#EXTM3U", then
// one line per entry in UTF-8; every line ends with CR LF.
std::string M3uFileBytes(const std::vector<std::wstring>& entries);
