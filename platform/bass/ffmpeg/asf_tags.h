#pragma once
// An ASF (WMA) file's attributes as the BASS_TAG_WMA list: under the names
// the vendor's WMA add-on gives (FFmpeg has turned the common ones into its
// own) and under the plain names the player asks for.
extern "C" {
#include <libavutil/dict.h>
}

#include <string>

namespace bassffmpeg {

// Empty when the file has none of the attributes.
std::string AsfTagList(const AVDictionary* metadata);

} // namespace bassffmpeg
