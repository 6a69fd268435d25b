// AAC and MP4 files through Media Foundation's source reader, loaded at run
// time (mfplat.dll, mfreadwrite.dll), so the program starts where Media
// Foundation is absent. The reader is asked for 32-bit float PCM; any
// failure to load, open or configure it on a file that is AAC or MP4 is
// answered with BASS_ERROR_CODEC.
#include <initguid.h>  // the few Media Foundation GUIDs used here, defined in this file
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propvarutil.h>

#include <mutex>
#include <vector>

#include "bass.h"
#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/net/decode_pump.h"

namespace bassaac {
namespace {

using StartupFn = HRESULT(WINAPI*)(ULONG, DWORD);
using CreateMediaTypeFn = HRESULT(WINAPI*)(IMFMediaType**);
using CreateReaderFn = HRESULT(WINAPI*)(LPCWSTR, IMFAttributes*, IMFSourceReader**);
using StreamReaderFn = HRESULT(WINAPI*)(IMFByteStream*, IMFAttributes*, IMFSourceReader**);
using ByteStreamOnStreamFn = HRESULT(WINAPI*)(IStream*, IMFByteStream**);

// Decodes AAC and MP4, by path or from an IStream, into interleaved float frames.
// GetMediaFoundation fills a shared function table once, and both open functions give up when its
// ready flag is false. They hand a new source reader to an MfDecoder, whose configure must succeed
// before its rate, channels or samples can be used. From then on read copies out of pending_, Fill
// refills it one sample at a time, and seek empties it. The path version creates its decoder
// inside a callback for bassnet::OpenDecodedAhead; the stream version returns the MfDecoder
// directly.
struct MediaFoundation {
    CreateMediaTypeFn createMediaType = nullptr;
    CreateReaderFn createReader = nullptr;
    StreamReaderFn createStreamReader = nullptr;        // null where missing: no network AAC
    ByteStreamOnStreamFn byteStreamOnStream = nullptr;  // likewise
    // Becomes true only when both libraries loaded, the required functions were found and
    // MFStartup succeeded.
    bool ready = false;
};

// Loaded and started once per process, on first use; never unloaded.
const MediaFoundation& GetMediaFoundation() {
    static MediaFoundation mf;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for a single attempt. A failed attempt is not
    // repeated, so ready then stays false for the life of the process.
    std::call_once(once, [] {
        HMODULE plat = LoadLibraryW(L"mfplat.dll");
        HMODULE rw = LoadLibraryW(L"mfreadwrite.dll");
        if (!plat || !rw) return;
        auto startup = reinterpret_cast<StartupFn>(reinterpret_cast<void*>(GetProcAddress(plat, "MFStartup")));
        mf.createMediaType =
            reinterpret_cast<CreateMediaTypeFn>(reinterpret_cast<void*>(GetProcAddress(plat, "MFCreateMediaType")));
        mf.createReader = reinterpret_cast<CreateReaderFn>(
            reinterpret_cast<void*>(GetProcAddress(rw, "MFCreateSourceReaderFromURL")));
        mf.createStreamReader = reinterpret_cast<StreamReaderFn>(
            reinterpret_cast<void*>(GetProcAddress(rw, "MFCreateSourceReaderFromByteStream")));
        mf.byteStreamOnStream = reinterpret_cast<ByteStreamOnStreamFn>(
            reinterpret_cast<void*>(GetProcAddress(plat, "MFCreateMFByteStreamOnStream")));
        // The two byte stream functions are not required here. OpenMfStreamDecoder tests them
        // itself, so files still open where they are absent.
        if (!startup || !mf.createMediaType || !mf.createReader) return;
        mf.ready = SUCCEEDED(startup(MF_VERSION, MFSTARTUP_LITE));
    });
    return mf;
}

// Media Foundation's first start under Wine takes a few seconds.
constexpr int kOpenMs = 15000;

// Accepts null and clears the caller's pointer, so calling it twice on the same variable releases
// the object once.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class MfDecoder final : public bass_standin::Decoder {
public:
    // Takes over the caller's reference to the reader, which the destructor releases. The caller
    // must not release it as well.
    MfDecoder(IMFSourceReader* reader, DWORD ctype) : reader_(reader), ctype_(ctype) {}
    ~MfDecoder() override { Release(reader_); }

    // Selects the first audio stream, asks for float output and then reads back what the reader
    // settled on. After false the object is only fit to be destroyed.
    bool configure(const MediaFoundation& mf) {
        const DWORD audio = DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
        // Switches all streams off before the audio stream is switched on, so that a video track,
        // for example, is not decoded along with it.
        reader_->SetStreamSelection(DWORD(MF_SOURCE_READER_ALL_STREAMS), FALSE);
        if (FAILED(reader_->SetStreamSelection(audio, TRUE))) return false;
        IMFMediaType* want = nullptr;
        if (FAILED(mf.createMediaType(&want))) return false;
        want->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
        want->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_Float);
        // The wanted type names only audio and float. Channel count and rate are left open, so
        // they have to be read from the current type afterwards.
        const HRESULT hr = reader_->SetCurrentMediaType(audio, nullptr, want);
        Release(want);
        if (FAILED(hr)) return false;
        IMFMediaType* got = nullptr;
        if (FAILED(reader_->GetCurrentMediaType(audio, &got))) return false;
        UINT32 channels = 0, rate = 0;
        got->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
        got->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
        Release(got);
        // A missing attribute leaves its variable at 0 and is refused here too. This also
        // guarantees that the later divisions by channels_ and rate_ are not by zero.
        if (channels < 1 || channels > 8 || rate < 1000) return false;
        channels_ = int(channels);
        rate_ = int(rate);
        PROPVARIANT duration;
        PropVariantInit(&duration);
        if (SUCCEEDED(reader_->GetPresentationAttribute(DWORD(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                        &duration)) &&
            duration.vt == VT_UI8) {
            // The duration is in units of 100 ns, so 1e7 make a second. 30,000,000 units at 44100
            // Hz give 132300 frames; the added half rounds to the nearest frame.
            length_ = int64_t(double(duration.uhVal.QuadPart) * rate_ / 1e7 + 0.5);
        }
        PropVariantClear(&duration);
        return true;
    }

    int rate() const override { return rate_; }
    int channels() const override { return channels_; }
    int64_t lengthFrames() const override { return length_; }
    DWORD ctype() const override { return ctype_; }

    // Returns the number of frames delivered, which is below the request only when the audio has
    // ended or failed. Frames left over in pending_ are kept for the next call.
    int read(float* out, int frames) override {
        int got = 0;
        while (got < frames) {
            if (pendingPos_ < pending_.size()) {
                // pending_ is counted in floats and the request in frames. With 600 floats of
                // stereo pending and 512 frames wanted, 600 floats are copied, got becomes 300 and
                // the loop calls Fill for the rest.
                const size_t n = std::min(pending_.size() - pendingPos_, size_t(frames - got) * channels_);
                memcpy(out + size_t(got) * channels_, pending_.data() + pendingPos_, n * sizeof(float));
                pendingPos_ += n;
                got += int(n / channels_);
                continue;
            }
            // Once ended_ is set the reader is not asked again until a seek succeeds.
            if (ended_ || !Fill()) break;
        }
        return got;
    }

    bool seek(int64_t frame) override {
        PROPVARIANT pos;
        PropVariantInit(&pos);
        pos.vt = VT_I8;
        // Converts frames to 100 ns units: frame 44100 at 44100 Hz is position 10,000,000.
        pos.hVal.QuadPart = LONGLONG(double(frame) * 1e7 / rate_);
        const bool ok = SUCCEEDED(reader_->SetCurrentPosition(GUID{}, pos)  /* 100-ns units */);
        PropVariantClear(&pos);
        // Samples decoded before the jump are dropped, or they would be heard at the new position.
        pending_.clear();
        pendingPos_ = 0;
        // A successful seek makes reading possible again after the end. A failed one leaves the
        // decoder ended, so read returns 0.
        ended_ = !ok;
        return ok;
    }

private:
    // Decodes the next sample into pending_; false at the end or on an error.
    bool Fill() {
        pending_.clear();
        pendingPos_ = 0;
        for (;;) {
            DWORD flags = 0;
            IMFSample* sample = nullptr;
            if (FAILED(reader_->ReadSample(DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), 0, nullptr, &flags, nullptr,
                                           &sample))) {
                ended_ = true;
                return false;
            }
            if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
                Release(sample);
                ended_ = true;
                return false;
            }
            // ReadSample can succeed without delivering a sample, for instance at a gap in the
            // stream. That is not the end, so the loop asks again.
            if (!sample) continue;
            IMFMediaBuffer* buffer = nullptr;
            if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
                BYTE* data = nullptr;
                DWORD bytes = 0;
                if (SUCCEEDED(buffer->Lock(&data, nullptr, &bytes))) {
                    // The data pointer is valid only while the buffer is locked, so the floats are
                    // copied before Unlock. The division turns the byte count into a float count.
                    pending_.assign(reinterpret_cast<float*>(data), reinterpret_cast<float*>(data) + bytes / sizeof(float));
                    buffer->Unlock();
                }
                Release(buffer);
            }
            Release(sample);
            // A sample that yielded no data leaves pending_ empty and the loop moves on, so true
            // always means there is something to copy.
            if (!pending_.empty()) return true;
        }
    }

    IMFSourceReader* reader_;
    const DWORD ctype_;
    int rate_ = 0, channels_ = 0;
    // Stays -1 when the source gives no duration in the expected form.
    int64_t length_ = -1;
    // Interleaved floats of the current sample, consumed from pendingPos_ onwards. No lock
    // protects them, so read and seek must not overlap.
    std::vector<float> pending_;
    size_t pendingPos_ = 0;
    bool ended_ = false;
};

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenAacFileDecoder(const std::wstring& path, int* error) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    unsigned char head[4096];
    DWORD got = 0;
    // The result is not tested: after a failure got is 0 or short, and the sniffing sees just the
    // bytes that arrived.
    ReadFile(h, head, sizeof head, &got, nullptr);
    CloseHandle(h);
    // Sorting out other formats first keeps the two errors apart: BASS_ERROR_FILEFORM for a file
    // of another kind, BASS_ERROR_CODEC for one that Media Foundation cannot open.
    if (SniffAacContainer(head, got) == AacContainer::None) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    // Media Foundation allocates and may wait while it decodes: its reader
    // lives on a thread of its own that decodes ahead of the mixing thread.
    auto decoder = bassnet::OpenDecodedAhead(
        [path](int* openError) -> std::unique_ptr<bass_standin::Decoder> {
            *openError = BASS_ERROR_CODEC;
            // The callback's error is preset to BASS_ERROR_CODEC, so the early returns below need
            // not set it.
            const MediaFoundation& mf = GetMediaFoundation();
            if (!mf.ready) return nullptr;
            IMFSourceReader* reader = nullptr;
            if (FAILED(mf.createReader(path.c_str(), nullptr, &reader)) || !reader) return nullptr;
            // The decoder owns the reader from here, so a failed configure releases it when d goes
            // out of scope.
            auto d = std::make_unique<MfDecoder>(reader, BASS_CTYPE_STREAM_MP4);
            if (!d->configure(mf)) return nullptr;
            *openError = BASS_OK;
            return d;
        },
        kOpenMs, error);
    if (!decoder) return nullptr;
    // Tags are read from the file separately and stored in the decoder that is returned. A file
    // without them still plays.
    ReadMp4Tags(path, decoder->tags);
    *error = BASS_OK;
    return decoder;
}

// Gives null on failure without an error code, so the caller has to choose one. The mp4 flag comes
// from the caller and decides both the content type and the reported stream type.
std::unique_ptr<bass_standin::Decoder> OpenMfStreamDecoder(IStream* stream, bool mp4) {
    const MediaFoundation& mf = GetMediaFoundation();
    if (!mf.ready || !mf.createStreamReader || !mf.byteStreamOnStream) return nullptr;
    IMFByteStream* bytes = nullptr;
    if (FAILED(mf.byteStreamOnStream(stream, &bytes)) || !bytes) return nullptr;
    // Without a file name the source resolver goes by the content type.
    IMFAttributes* attributes = nullptr;
    // A byte stream that offers no attributes is not refused; it is opened without the content
    // type.
    if (SUCCEEDED(bytes->QueryInterface(__uuidof(IMFAttributes), reinterpret_cast<void**>(&attributes)))) {
        attributes->SetString(MF_BYTESTREAM_CONTENT_TYPE, mp4 ? L"audio/mp4" : L"audio/aac");
        Release(attributes);
    }
    IMFSourceReader* reader = nullptr;
    const HRESULT hr = mf.createStreamReader(bytes, nullptr, &reader);
    // Drops this function's reference whether or not a reader was created. By COM rules a reader
    // that keeps the byte stream holds a reference of its own.
    Release(bytes);
    if (FAILED(hr) || !reader) return nullptr;
    auto decoder = std::make_unique<MfDecoder>(reader, mp4 ? BASS_CTYPE_STREAM_MP4 : BASS_CTYPE_STREAM_AAC);
    if (!decoder->configure(mf)) return nullptr;
    return decoder;
}

} // namespace bassaac
