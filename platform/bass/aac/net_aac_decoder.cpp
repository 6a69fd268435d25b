// AAC and MP4 network bodies through Media Foundation: the download buffer is
// handed to the source reader as an IStream whose reads wait (each at most
// the network time-out, inside the buffer) for bytes still to come. The
// network stream's decoding thread (net/decode_pump.h) opens and reads it,
// with COM set up there; the mixing thread never calls it.
#include <windows.h>
#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bass.h"
#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/engine.h"

namespace bassaac {

std::unique_ptr<bass_standin::Decoder> OpenMfStreamDecoder(IStream* stream, bool mp4);  // mf_decoder.cpp

namespace {

// A read-only IStream over a ByteSource read front to back: seeking forward
// skips bytes, seeking back works only where the source can seek.
class ByteSourceStream final : public IStream {
public:
    explicit ByteSourceStream(std::shared_ptr<bass_standin::ByteSource> src) : src_(std::move(src)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IStream) || iid == __uuidof(ISequentialStream)) {
            *out = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long n = --refs_;
        if (n == 0) delete this;
        return ULONG(n);
    }

    HRESULT STDMETHODCALLTYPE Read(void* dst, ULONG size, ULONG* read) override {
        std::lock_guard<std::mutex> l(lock_);
        ULONG total = 0;
        // The source hands out what is buffered; go on until the request is
        // filled or the body ends (a short read means the end to the reader).
        while (total < size) {
            const int64_t n = src_->read(static_cast<char*>(dst) + total, int64_t(size - total));
            if (n <= 0) break;
            total += ULONG(n);
        }
        if (read) *read = total;
        return total == size ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
        std::lock_guard<std::mutex> l(lock_);
        const int64_t here = src_->tell();
        int64_t target = move.QuadPart;
        if (origin == STREAM_SEEK_CUR) target += here;
        else if (origin == STREAM_SEEK_END) {
            if (src_->size() < 0) return STG_E_INVALIDFUNCTION;
            target += src_->size();
        } else if (origin != STREAM_SEEK_SET) return STG_E_INVALIDFUNCTION;
        if (target < 0) return STG_E_INVALIDFUNCTION;
        if (target != here) {
            if (src_->seekable()) {
                if (!src_->seek(target)) return STG_E_INVALIDFUNCTION;
            } else if (target > here) {
                char skip[4096];
                for (int64_t left = target - here; left > 0;) {
                    const int64_t n = src_->read(skip, std::min<int64_t>(left, sizeof skip));
                    if (n <= 0) return STG_E_INVALIDFUNCTION;
                    left -= n;
                }
            } else {
                return STG_E_INVALIDFUNCTION;
            }
        }
        if (newPos) newPos->QuadPart = ULONGLONG(src_->tell());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
        if (!stat) return E_POINTER;
        memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;
        const int64_t size = src_->size();
        stat->cbSize.QuadPart = ULONGLONG(size >= 0 ? size : INT64_MAX);  // live: no end known
        stat->grfMode = STGM_READ;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ~ByteSourceStream() = default;
    std::atomic<long> refs_{1};
    std::mutex lock_;  // Media Foundation may read from its work-queue threads
    std::shared_ptr<bass_standin::ByteSource> src_;
};

} // namespace

std::unique_ptr<bass_standin::Decoder> OpenAacDecoder(std::shared_ptr<bass_standin::ByteSource> src, bool mp4,
                                                      int* error) {
    // Called before the format is committed: the start can be read again.
    unsigned char head[12];
    const int64_t got = src->read(head, sizeof head);
    const AacContainer container = SniffAacContainer(head, got > 0 ? size_t(got) : 0);
    if (container == AacContainer::None || !src->seek(0)) {
        *error = BASS_ERROR_FILEFORM;
        return nullptr;
    }
    mp4 = container == AacContainer::Mp4;
    *error = BASS_ERROR_CODEC;
    auto stream = new ByteSourceStream(src);
    std::unique_ptr<bass_standin::Decoder> decoder = OpenMfStreamDecoder(stream, mp4);
    stream->Release();
    if (decoder) *error = BASS_OK;
    return decoder;
}

} // namespace bassaac
