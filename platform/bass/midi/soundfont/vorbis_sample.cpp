/*
 * Turns one in-memory Ogg Vorbis stream into 16-bit frames of its first channel. libvorbisfile
 * pulls the bytes through the callbacks, which share the read position in MemoryStream; the string
 * is pointed to, not copied, so it must stay unchanged until the decode returns. Blocks are then
 * read until the stream ends, fails or passes the frame limit.
 */
#include "platform/bass/midi/soundfont/vorbis_sample.h"

#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>

namespace bassmidi {
namespace {

struct MemoryStream {
    const std::string* bytes;
    size_t at = 0;
};

size_t ReadMemory(void* dst, size_t size, size_t count, void* user) {
    auto* m = static_cast<MemoryStream*>(user);
    const size_t wanted = size * count, left = m->bytes->size() - m->at;
    const size_t n = wanted < left ? wanted : left;
    memcpy(dst, m->bytes->data() + m->at, n);
    m->at += n;
    return size ? n / size : 0;
}

int SeekMemory(void* user, ogg_int64_t offset, int whence) {
    auto* m = static_cast<MemoryStream*>(user);
    const int64_t base = whence == SEEK_CUR ? int64_t(m->at) : whence == SEEK_END ? int64_t(m->bytes->size()) : 0;
    const int64_t to = base + offset;
    // Landing exactly on the end is allowed, as libvorbisfile seeks there to find the length.
    // Keeping `at` within the size also keeps the unsigned subtraction in ReadMemory from
    // wrapping.
    if (to < 0 || to > int64_t(m->bytes->size())) return -1;
    m->at = size_t(to);
    return 0;
}

long TellMemory(void* user) { return long(static_cast<MemoryStream*>(user)->at); }

} // namespace

bool DecodeVorbisSample(const std::string& stream, uint32_t maxFrames, std::vector<int16_t>* frames) {
    frames->clear();
    MemoryStream memory{&stream};
    ov_callbacks callbacks{ReadMemory, SeekMemory, nullptr, TellMemory};
    OggVorbis_File vf;
    if (ov_open_callbacks(&memory, &vf, nullptr, 0, callbacks) != 0) return false;
    const vorbis_info* info = ov_info(&vf, -1);
    const int channels = info ? info->channels : 0;
    bool ok = channels >= 1;
    const ogg_int64_t total = ok ? ov_pcm_total(&vf, -1) : -1;
    // The stream's own total only sizes the buffer; the limit is enforced again on the frames
    // really decoded.
    if (total > 0 && total <= ogg_int64_t(maxFrames)) frames->reserve(size_t(total));
    int16_t block[4096];
    while (ok) {
        int section = 0;
        // Little-endian, 16-bit, signed.
        const long got = ov_read(&vf, reinterpret_cast<char*>(block), long(sizeof block), 0, 2, 1, &section);
        if (got == 0) break;
        if (got == OV_HOLE) continue;  // a gap in the data: the decoder goes on after it
        if (got < 0) {
            ok = false;
            break;
        }
        // `got` counts bytes over all channels: 4096 bytes of stereo make 1024 frames.
        const size_t n = size_t(got) / 2 / size_t(channels);
        if (frames->size() + n > maxFrames) {
            ok = false;
            break;
        }
        for (size_t i = 0; i < n; ++i) frames->push_back(block[i * size_t(channels)]);
    }
    ov_clear(&vf);
    return ok && !frames->empty();
}

} // namespace bassmidi
