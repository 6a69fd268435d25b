#pragma once
// Helpers for the audio engine tests: fixture paths, WAV files written in
// code (with optional tag chunks), and a scoped engine on the no-sound device.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bass.h"

namespace bass_test {

// A fixture encoded at build time (tests/platform_bass/fixtures/<name>).
std::wstring Fixture(const std::wstring& name);

// Interleaved 16-bit samples of a sine tone.
std::vector<int16_t> Tone16(int rate, int chans, double seconds, double hz = 440.0, double amp = 0.5);

struct WavParts {
    int rate = 44100, chans = 2, bits = 16, format = 1;   // format 1 PCM, 3 float
    std::string samples;          // raw sample bytes of the data chunk
    std::string id3v2Prefix;      // bytes placed before "RIFF"
    std::string extraChunks;      // whole chunks added after "data"
    std::string trailer;          // bytes after the RIFF data (APE, ID3v1)
};
std::string BuildWav(const WavParts& p);
std::string Pcm16Bytes(const std::vector<int16_t>& s);
// A LIST INFO chunk from pairs such as {"INAM", "Title"}.
std::string InfoChunk(const std::vector<std::pair<std::string, std::string>>& entries);
// An ID3v2.3 tag holding text frames {"TIT2", "Title"}; declaredExtra adds to
// the declared size without adding bytes.
std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames, uint32_t declaredExtra = 0);
std::string Id3v1Tag(const std::string& title, const std::string& artist);
std::string ApeTag(const std::vector<std::pair<std::string, std::string>>& items);

bool WriteFile(const std::wstring& path, const std::string& bytes);

// BASS_Init on the no-sound device for the life of the object.
struct Engine {
    explicit Engine(int device = 0) { ok = BASS_Init(device, 44100, 0, nullptr, nullptr) != FALSE; }
    ~Engine() { if (ok) BASS_Free(); }
    bool ok = false;
};

// Entries of a NUL-separated list (ends at the empty entry).
std::vector<std::string> SplitList(const char* list);

// For the benchmarks: the files named on the command line, else these
// fixtures; and a path's file name as plain text, for their lines.
std::vector<std::wstring> FilesOrFixtures(int argc, wchar_t** argv, std::initializer_list<const wchar_t*> fixtures);
std::string FileNameOf(const std::wstring& path);

} // namespace bass_test
