#pragma once
// The track-change announcement spoken when an entry starts (with
// [Speech] TrackChange on): the stream title, else "artist - title", else
// the title, else the entry's file name. Never translated. UI thread.
#include <string>

void AnnounceTrack(const std::wstring& entry);

// The fields of a 128-byte ID3v1 block (null gives empty) as UTF-8: at most
// the field's bytes up to the first zero, trailing spaces and zeros removed,
// each byte read as a Latin-1 character.
std::string Id3v1Title(const char* block);
std::string Id3v1Artist(const char* block);

// What the announcement says, from what the tags gave; `entry` supplies the
// file name when no title is known. Pure rule, for AnnounceTrack and tests.
std::string TrackAnnouncementText(const std::string& streamTitle, const std::string& title,
                                  const std::string& artist, const std::wstring& entry);
