#pragma once
// The iTunes-style metadata of an MP4 file: the items of moov/udta/meta/ilst
// turned into a "Name=value\0...\0\0" list. Pure code.
#include <string>

namespace bassaac {

// `moov` is the body of the moov box (without its 8-byte header). Returns the
// list, or an empty string when there are no known text items.
std::string Mp4TagListFromMoov(const std::string& moov);

} // namespace bassaac
