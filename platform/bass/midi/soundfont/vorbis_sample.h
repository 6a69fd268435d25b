#pragma once
// One sample of an SF3 SoundFont: an Ogg Vorbis stream of its own in the
// font's sample chunk, decoded with libvorbisfile from memory. Pure code.
#include <cstdint>
#include <string>
#include <vector>

namespace bassmidi {

// Decodes `stream` to 16-bit frames (the first channel of a stream of
// more). False when it is no Ogg Vorbis stream, breaks off, or would decode
// to more than `maxFrames` frames.
bool DecodeVorbisSample(const std::string& stream, uint32_t maxFrames, std::vector<int16_t>* frames);

} // namespace bassmidi
