// The signatures are those the formats' own documents define; the file's
// extension is never looked at.
#include "platform/bass/ffmpeg/container_sniff.h"

#include <algorithm>
#include <cstring>

#include "platform/bass/id3v2_tag.h"

namespace bassffmpeg {
namespace {

bool At(const unsigned char* b, size_t n, size_t at, const char* sig, size_t len) {
    return at + len <= n && std::memcmp(b + at, sig, len) == 0;
}

const unsigned char kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool IsMp4Box(const unsigned char* b, size_t n) {
    static const char* const kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide"};
    for (const char* t : kTypes)
        if (At(b, n, 4, t, 4)) return true;
    return false;
}

bool IsAdtsHeader(const unsigned char* b, size_t n, size_t at) {
    // Sync word, layer 0, a sampling index below 13, a frame length covering its header.
    if (at + 7 > n || b[at] != 0xFF || (b[at + 1] & 0xF6) != 0xF0) return false;
    if (((b[at + 2] >> 2) & 0x0F) > 12) return false;
    const unsigned length = unsigned(b[at + 3] & 0x03) << 11 | unsigned(b[at + 4]) << 3 | b[at + 5] >> 5;
    return length >= 7;
}

// A tag read over in a source that cannot seek (a network body): no more than this.
constexpr int64_t kMaxSkippedTag = 16 * 1024 * 1024;

} // namespace

bool IsContainerSignature(const unsigned char* b, size_t n) {
    static const char* const kFourCc[] = {"RIFF", "RIFX", "RF64", "OggS", "FORM", "FRM8", "fLaC", "MAC ",
                                          "wvpk", "TTA1", "DSD ", "MThd", "RMID", ".snd", "caff", "MPCK"};
    for (const char* sig : kFourCc)
        if (At(b, n, 0, sig, 4)) return true;
    if (n >= 16 && std::memcmp(b, kAsfHeaderGuid, 16) == 0) return true;
    if (At(b, n, 0, "\x1A\x45\xDF\xA3", 4)) return true;  // Matroska, WebM
    if (At(b, n, 0, "Speex   ", 8)) return true;
    return IsMp4Box(b, n);
}

Container SniffContainer(const unsigned char* b, size_t n, bool afterId3v2) {
    if (!afterId3v2) {
        if (IsMp4Box(b, n)) return Container::Mp4;
        if (n >= 16 && std::memcmp(b, kAsfHeaderGuid, 16) == 0) return Container::Asf;
        if (At(b, n, 0, "FORM", 4) && (At(b, n, 8, "AIFF", 4) || At(b, n, 8, "AIFC", 4))) return Container::Aiff;
        if (At(b, n, 0, "FRM8", 4) && At(b, n, 12, "DSD ", 4)) return Container::Dff;
        if (At(b, n, 0, "DSD ", 4) && At(b, n, 28, "fmt ", 4)) return Container::Dsf;
        if ((At(b, n, 0, "RIFF", 4) || At(b, n, 0, "RF64", 4)) && At(b, n, 8, "WAVE", 4)) return Container::RiffWave;
        if (At(b, n, 0, "OggS", 4)) {
            // The first page's packet tells the codec: Ogg FLAC's begins 0x7F "FLAC".
            if (n >= 27) {
                const size_t segments = b[26], payload = 27 + segments;
                if (At(b, n, payload, "\x7F" "FLAC", 5)) return Container::OggFlac;
            }
            return Container::OggOther;
        }
    }
    if (At(b, n, 0, "MAC ", 4)) return Container::Ape;
    if (At(b, n, 0, "wvpk", 4)) return Container::WavPack;
    if (At(b, n, 0, "TTA1", 4)) return Container::Tta;
    if (IsAdtsHeader(b, n, 0)) {
        // Two frames in a row, when the head reaches the second.
        const unsigned length = unsigned(b[3] & 0x03) << 11 | unsigned(b[4]) << 3 | b[5] >> 5;
        if (length + 2 > n || IsAdtsHeader(b, n, length)) return Container::Adts;
    }
    return Container::None;
}

Container SniffSource(bass_standin::ByteSource& src) {
    // Formats that may carry an ID3v2 tag in front: APE, TTA, WavPack, ADTS.
    // The tag may be of any size (cover art): the look goes past it, by a
    // seek, or in a source read front to back by reading over it.
    const int64_t tag = bass_standin::LeadingId3v2Bytes(src);
    const int64_t size = src.size();
    if (tag > 0 && size >= 0 && tag >= size) return Container::None;
    unsigned char head[4096];
    if (!src.seek(tag)) {
        if (tag > kMaxSkippedTag || !src.seek(0)) return Container::None;
        for (int64_t left = tag; left > 0;) {
            const int64_t n = src.read(head, std::min<int64_t>(left, int64_t(sizeof head)));
            if (n <= 0) return Container::None;
            left -= n;
        }
    }
    int64_t got = 0;
    while (got < int64_t(sizeof head)) {
        const int64_t n = src.read(head + got, int64_t(sizeof head) - got);
        if (n <= 0) break;
        got += n;
    }
    return SniffContainer(head, size_t(got), tag > 0);
}

} // namespace bassffmpeg
