#pragma once
// Lookups inside the audio library's tag lists and header lists, the stream
// title of Shoutcast metadata, the ID3v1 field rules and a printf-like fill
// for translated formats. No Win32 here. Values are UTF-8.
#include <string>
#include <vector>

#include "common/fill_format.h"

// NUL-terminated NAME=value entries ended by an empty entry: the value of
// the first entry whose name matches (any letter case), even when empty.
std::string FindListTag(const char* list, const char* name);
// NUL-terminated header entries (each may hold several lines): the value of
// the first "name:" line (any letter case), leading spaces skipped.
std::string FindHeaderValue(const char* list, const char* name);

// The quoted value of key='...'; or key="..." in Shoutcast metadata.
std::string ExtractStreamTitle(const char* metadata, const char* key);
// Attribute-style titles: artist - text="song" ..., or title="..." artist="...".
void ParseStreamTitleAttributes(const std::string& raw, std::string& artist, std::string& title);
// Both cleared, then filled from attributes or split at the first " - ".
void SplitStreamTitle(const std::string& raw, std::string& artist, std::string& title);
// artist - title when both parts exist, the title alone, else the raw title.
std::string NormalisedStreamTitle(const std::string& raw);

// ID3v1 (128-byte block, null when none). Texts that are valid UTF-8 come
// back as they are, any other as Latin-1 converted to UTF-8; empty when
// absent.
enum class Id3v1Field { Title, Artist, Album, Year, Comment };
std::string Id3v1Text(const char* block, Id3v1Field field);
// The ID3v1.1 track byte in decimal; empty when there is none.
std::string Id3v1Track(const char* block);
// Genre shown: codes 0-19 by name, 20-191 as the number, others nothing.
std::string Id3v1GenreShown(const char* block);
// Genre spoken: codes 0-79 by name, others nothing.
std::string Id3v1GenreSpoken(const char* block);

// FillFormat, which fills the translated formats, lives in the shared layer.
