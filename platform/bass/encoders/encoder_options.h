#pragma once
// The option texts of the MP3, OGG and FLAC encoders, in the command-line
// style of the lame, oggenc and flac programs. Only the options listed here
// are known; any other word makes the parse fail, so a typing error is
// reported instead of silently giving another encoding. Pure code.
#include <string>

namespace bassenc {

struct Mp3Options {
    enum class Mode { Cbr, Abr, Vbr } mode = Mode::Cbr;
    int bitrateKbps = 128;   // CBR bit rate or ABR mean
    int vbrQuality = 4;      // -V 0 (best) .. 9
    int quality = -1;        // -q 0 (best) .. 9; -1 = the encoder's default
    char channelMode = 0;    // -m s/j/m; 0 = the encoder's choice
};
// "--preset cbr N", "--preset N" (ABR), "--abr N", "-b N", "--cbr", "-V N", "-q N", "-m X".
bool ParseMp3Options(const std::string& text, Mp3Options* out);

struct OggOptions {
    bool managed = false;   // bit rate management (set by -b/-m/-M or --managed)
    int nominalKbps = -1;   // -b / --bitrate
    int minKbps = -1;       // -m / --min-bitrate
    int maxKbps = -1;       // -M / --max-bitrate
    float quality = 3.0f;   // -q / --quality, -1..10 (used without a bit rate)
};
bool ParseOggOptions(const std::string& text, OggOptions* out);

struct FlacOptions {
    int compressionLevel = 5;  // -0 .. -8, --compression-level-N, --fast (0), --best (8)
};
bool ParseFlacOptions(const std::string& text, FlacOptions* out);

} // namespace bassenc
