#pragma once
// Conversions between the player's UTF-16 text and the byte encodings it
// meets: UTF-8 (its own files, the network, the database), the ANSI code page
// (device names from the audio library), Latin-1 (ID3v1 tags), the code
// page a feed declares and UTF-16 files with a byte-order mark.
#include <string>

// UTF-8 <-> UTF-16. Invalid sequences are replaced by the system; text after
// an embedded zero is not converted; an empty input gives an empty result.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Zero-terminated text in the ANSI code page; null gives an empty result.
std::wstring AnsiToWide(const char* text);

// Latin-1 (ISO 8859-1) bytes: each byte is the code point of its character.
std::wstring Latin1ToWide(const std::string& text);

// Bytes in a code page of the system's, single- or multi-byte (1252 for
// windows-1252, 932 for Shift_JIS, 950 for Big5, ...); a byte sequence the
// code page does not define becomes the system's replacement character.
// False, `text` untouched, when the system has no such code page.
bool CodePageToWide(const std::string& bytes, unsigned codePage, std::wstring& text);

// The bytes are well-formed UTF-8: no stray or missing continuation byte, no
// overlong form, no surrogate, nothing above U+10FFFF. Plain ASCII is.
bool IsValidUtf8(const std::string& bytes);

// UTF-16 bytes in the given order from `offset` on, without looking for a
// byte-order mark; an odd last byte is ignored.
std::wstring Utf16BytesToWide(const std::string& bytes, size_t offset, bool littleEndian);

// The text of a file's bytes that begin with a UTF-16 byte-order mark (FF FE
// little-endian, FE FF big-endian), without the mark; an odd last byte is
// ignored. False, and `text` untouched, when the bytes have no such mark.
bool Utf16FileText(const std::string& bytes, std::wstring& text);
