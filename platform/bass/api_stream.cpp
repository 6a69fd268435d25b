// Creating and freeing streams: from a decoder, a file, or a stream procedure.
#include <cstring>

#include "bass.h"
#include "platform/bass/byte_source.h"
#include "platform/bass/decoder.h"
#include "platform/bass/stream.h"
#include "platform/bass/text_args.h"

namespace bass_standin {

namespace {

constexpr int kMaxStreamRate = 1000000;   // Hz, as BASS_ATTRIB_FREQ's upper bound

// Adapts a Decoder to the StreamSource interface. It owns the decoder, so the decoder lives as
// long as the stream that holds this source.
class DecoderSource : public StreamSource {
public:
    explicit DecoderSource(std::unique_ptr<Decoder> d) : dec_(std::move(d)) {}
    int read(float* out, int frames, bool* ended) override {
        int got = dec_->read(out, frames);
        // A stall returns 0 frames but leaves *ended alone, so the caller can tell a decoder that
        // has nothing yet from one that is finished. Any other result of 0 or less, errors
        // included, ends the stream.
        if (got == kDecoderStalled) return 0;
        if (got <= 0) { *ended = true; return 0; }
        return got;
    }
    bool seek(int64_t frame) override {
        int64_t len = dec_->lengthFrames();
        // A negative length means it is not known, so only the lower bound is checked then.
        // Seeking to exactly len, the end, is allowed.
        if (frame < 0 || (len >= 0 && frame > len)) return false;
        return dec_->seek(frame);
    }
    int64_t lengthFrames() const override { return dec_->lengthFrames(); }
    const char* tags(DWORD type) override { return dec_->tag(type); }
    bool getAttribute(DWORD attrib, float* value) override {
        if (attrib == BASS_ATTRIB_BITRATE) { *value = float(dec_->bitrateKbps()); return true; }
        if (attrib == BASS_ATTRIB_VBR) { *value = dec_->variableBitrate() ? 1.0f : 0.0f; return true; }
        return false;
    }
    void setEvents(DecoderEvents* e) override { dec_->events = e; }
    bool filePosition(DWORD mode, uint64_t* value) const override { return dec_->filePosition(mode, value); }
private:
    std::unique_ptr<Decoder> dec_;
};

// A stream procedure's stream: the procedure fills the channel's own format.
class ProcSource : public StreamSource {
public:
    // raw_ has room for kMaxBlock frames at 4 bytes a sample, the widest format, so read() never
    // allocates. It does not check its frame count, so callers must ask for at most kMaxBlock.
    ProcSource(STREAMPROC* proc, void* user, DWORD chans, int bytesPerSample)
        : proc_(proc), user_(user), chans_(chans), bps_(bytesPerSample),
          raw_(size_t(Stream::kMaxBlock) * chans * 4) {}
    DWORD handle = 0;
    int read(float* out, int frames, bool* ended) override {
        if (done_) { *ended = true; return 0; }
        const DWORD bytes = DWORD(frames) * chans_ * DWORD(bps_);
        DWORD r = proc_(handle, raw_.data(), bytes, user_);
        // Must come before the END test: DWORD(-1) has every bit set, so it would otherwise pass
        // for an end flag with a full buffer of data.
        if (r == DWORD(-1)) { done_ = true; *ended = true; return 0; }
        // The end flag may come with data; those last frames are still converted and returned
        // along with *ended.
        if (r & BASS_STREAMPROC_END) { done_ = true; *ended = true; }
        DWORD got = r & ~DWORD(BASS_STREAMPROC_END);
        if (got > bytes) got = bytes;
        // Only whole frames count. In 16-bit stereo a frame is 4 bytes, so 4098 bytes give 1024
        // frames and the last 2 bytes are dropped.
        const int n = int(got / (chans_ * DWORD(bps_)));
        const int samples = n * int(chans_);
        if (bps_ == 4) std::memcpy(out, raw_.data(), size_t(samples) * 4);
        else if (bps_ == 2) {
            const int16_t* s = reinterpret_cast<const int16_t*>(raw_.data());
            for (int i = 0; i < samples; ++i) out[i] = s[i] / 32768.0f;
        } else {
            // 8-bit samples are unsigned with silence at 128: 0 becomes -1.0, 128 becomes 0.0 and
            // 255 about 0.992.
            for (int i = 0; i < samples; ++i) out[i] = (int(raw_[size_t(i)]) - 128) / 128.0f;
        }
        return n;
    }
    // A procedure stream can be "seeked" only to where it is (BASS allows
    // position 0 resets of a procedure stream; the procedure decides what comes).
    bool seek(int64_t frame) override { (void)frame; done_ = false; return true; }
private:
    STREAMPROC* proc_;
    void* user_;
    DWORD chans_;
    int bps_;
    std::vector<unsigned char> raw_;
    // Once set, read() reports the end without calling the procedure again, until seek() clears
    // it.
    bool done_ = false;
};

} // namespace

// Takes ownership of the decoder; on a failure it is destroyed here and 0 is returned with the
// error set.
DWORD CreateDecoderStream(std::unique_ptr<Decoder> dec, DWORD flags, const std::string& name) {
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, DWORD(0));
    if (!dec) return Fail(BASS_ERROR_FILEFORM, DWORD(0));
    // A header may claim any rate; buffers are sized from it.
    if (dec->rate() <= 0 || dec->rate() > kMaxStreamRate || dec->channels() <= 0 || dec->channels() > 8)
        return Fail(BASS_ERROR_FORMAT, DWORD(0));
    // Read now, because dec is empty once it has been moved into the DecoderSource below.
    const DWORD rate = DWORD(dec->rate()), chans = DWORD(dec->channels()), ctype = dec->ctype();
    const int bits = dec->originalBits();
    DWORD keep = flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS | BASS_STREAM_DECODE | BASS_SAMPLE_LOOP |
                          BASS_STREAM_AUTOFREE | BASS_STREAM_PRESCAN | BASS_STREAM_BLOCK | BASS_STREAM_STATUS);
    // Float wins when both sample formats are asked for.
    if (keep & BASS_SAMPLE_FLOAT) keep &= ~DWORD(BASS_SAMPLE_8BITS);
    auto s = std::make_shared<Stream>(NewHandle(), rate, chans, keep, ctype,
                                      std::make_unique<DecoderSource>(std::move(dec)));
    s->originalBits = bits;
    s->fileName = name;
    return RegisterStream(s);
}

} // namespace bass_standin

using namespace bass_standin;

extern "C" HSTREAM WINAPI BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) try {
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    if (!file) return Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    int error = BASS_OK;
    std::shared_ptr<ByteSource> src;
    std::string name;
    if (mem) {
        // Memory has no end that could be looked up, so its length is required; for a file, 0
        // means up to its end.
        if (length == 0) return Fail(BASS_ERROR_ILLPARAM, HSTREAM(0));
        // The bytes are not copied: the caller's memory must stay valid for as long as the stream
        // reads from it.
        src = OpenMemoryByteSource(static_cast<const unsigned char*>(file) + offset, length);
    } else {
        std::wstring path = WideTextArg(file, flags);
        name = Utf8OfWide(path.c_str());
        src = OpenFileByteSource(path, offset, length, &error);
    }
    if (!src) return Fail(error ? error : BASS_ERROR_FILEOPEN, HSTREAM(0));
    std::unique_ptr<Decoder> dec = OpenBuiltinDecoder(src, &error);
    // The fallback opens by path alone and cannot honour an offset or length, so it is tried only
    // for whole files, and only when the format was the problem.
    if (!dec && !mem && offset == 0 && length == 0 && error == BASS_ERROR_FILEFORM) {
        // As with the vendor's add-ons loaded, a plain file stream also opens
        // MIDI files (with the default SoundFont) and AAC/MP4 files.
        src.reset();
        dec = OpenAddOnFileDecoder(WideTextArg(file, flags), &error);
    }
    if (!dec) return Fail(error ? error : BASS_ERROR_FILEFORM, HSTREAM(0));
    return CreateDecoderStream(std::move(dec), flags, name);
} catch (...) {
    // No C++ exception may cross the C interface, so each entry point turns one into its failure
    // value.
    return bass_standin::EntryFailed(HSTREAM(0));
}

extern "C" HSTREAM WINAPI BASS_StreamCreate(DWORD freq, DWORD chans, DWORD flags, STREAMPROC* proc, void* user) try {
    if (!IsInitialised()) return Fail(BASS_ERROR_INIT, HSTREAM(0));
    // These are marker values, not functions that could be called.
    if (proc == STREAMPROC_PUSH || proc == STREAMPROC_DUMMY) return Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (freq < 100 || freq > 384000) return Fail(BASS_ERROR_FREQ, HSTREAM(0));
    if (chans < 1 || chans > 8) return Fail(BASS_ERROR_FORMAT, HSTREAM(0));
    DWORD keep = flags & (BASS_SAMPLE_FLOAT | BASS_SAMPLE_8BITS | BASS_STREAM_DECODE | BASS_STREAM_AUTOFREE);
    if (keep & BASS_SAMPLE_FLOAT) keep &= ~DWORD(BASS_SAMPLE_8BITS);
    const int bps = (keep & BASS_SAMPLE_FLOAT) ? 4 : ((keep & BASS_SAMPLE_8BITS) ? 1 : 2);
    auto source = std::make_unique<ProcSource>(proc, user, chans, bps);
    // Kept because the unique_ptr is moved into the Stream, which then owns the source.
    ProcSource* raw = source.get();
    auto s = std::make_shared<Stream>(NewHandle(), freq, chans, keep, BASS_CTYPE_STREAM, std::move(source));
    // Set before the stream is registered, so the procedure is handed the real handle from its
    // first call.
    raw->handle = s->handle;
    return RegisterStream(s);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

extern "C" BOOL WINAPI BASS_StreamFree(HSTREAM handle) try {
    if (!FreeStreamHandle(handle)) return Fail(BASS_ERROR_HANDLE, FALSE);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

// Network streams answer for their download; other streams have no file
// positions here.
extern "C" QWORD WINAPI BASS_StreamGetFilePosition(HSTREAM handle, DWORD mode) try {
    // The shared_ptr keeps the stream alive during the query, even if it is freed meanwhile.
    std::shared_ptr<Stream> s = FindStream(handle);
    if (!s) return Fail(BASS_ERROR_HANDLE, QWORD(-1));
    uint64_t value = 0;
    if (s->source && s->source->filePosition(mode, &value)) {
        SetError(BASS_OK);
        return value;
    }
    // Failure is QWORD(-1), since 0 is a valid position.
    return Fail(BASS_ERROR_NOTFILE, QWORD(-1));
} catch (...) {
    return bass_standin::EntryFailed(QWORD(-1));
}
