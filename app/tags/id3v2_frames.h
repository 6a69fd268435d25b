#pragma once
// The ID3v2 block as the audio library hands it over (10-byte header, then
// the declared size). Every read is bounded by the block's length; a damaged
// tag yields fewer frames, never a read past the block. No Win32 here.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Chapter;

// 10 + the declared (synchsafe) size; 0 when the block is null or does not
// begin with "ID3".
std::size_t Id3v2BlockLength(const unsigned char* block);

// One frame of a walk: identifier (3 characters in a version 2 tag, else 4)
// and its body, with per-frame unsynchronisation and a data-length field
// already removed. Both views hold only during the visit: a body is read
// in place, not copied, so a walk over a tag of many megabytes stays cheap.
struct Id3v2Frame {
    std::string_view id;
    std::string_view body;
};

// Calls `visit` for every frame of the tag, in stored order, until it returns
// false. `length` is what the caller holds of the block; the walk never goes
// past it nor past the declared size. Compressed and encrypted frames are
// skipped.
void WalkId3v2Frames(const unsigned char* block, std::size_t length,
                     const std::function<bool(const Id3v2Frame&)>& visit);

// The decoded text (UTF-8) of the first frame with that four-character
// identifier ("TIT2", "COMM", ...); in a version 2 tag its three-character
// counterpart is looked for. Empty when none. At most `maxBytes` of the
// frame's text are decoded (cut at a character boundary), so a huge value
// costs no more than the part of it the caller keeps.
std::string FindId3v2Frame(const unsigned char* block, std::size_t length, const char* id,
                           std::size_t maxBytes = std::string::npos);

// A text frame body: encoding byte, then the text. UTF-8 result; at most
// `maxBytes` of the text are read.
std::string DecodeId3Text(const unsigned char* body, std::size_t size, std::size_t maxBytes = std::string::npos);
// A "COMM" body: encoding, language, description, text; the text in UTF-8.
std::string DecodeId3Comment(const unsigned char* body, std::size_t size,
                             std::size_t maxBytes = std::string::npos);

// The chapters of the "CHAP" frames, sorted by start (stable: frames with
// equal starts keep their order). An untitled chapter is "Chapter n", n its
// place in frame order.
std::vector<Chapter> ReadId3Chapters(const unsigned char* block, std::size_t length);
