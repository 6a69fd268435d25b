#pragma once
// What a minimal WASAPI program does to play: a shared-mode render client,
// event driven, on an endpoint in its mix format (32-bit float), filled as
// the device wakes it. The benchmarks' reference programs play through it.
// The caller initialises COM.
#include <windows.h>
#include <mmdeviceapi.h>
#include <audioclient.h>

#include <cstddef>

namespace testing_support {

// The system's endpoint list; null when it cannot be had. Released by the caller.
IMMDeviceEnumerator* CreateDeviceEnumerator();

class WasapiRender {
public:
    // Opens `device` (taken over; null: the default endpoint) with a buffer
    // of bufferMs, not started; Ready() tells whether it worked.
    explicit WasapiRender(int bufferMs, IMMDevice* device = nullptr);
    ~WasapiRender();
    WasapiRender(const WasapiRender&) = delete;
    WasapiRender& operator=(const WasapiRender&) = delete;

    bool Ready() const { return render_ != nullptr; }
    int Channels() const { return channels_; }
    int Rate() const { return rate_; }

    // Writes into the room the buffer has, at most `most` frames:
    // frame(f, out) sets the Channels() samples of the f-th frame written
    // by this call. The frames written; -1 when the device failed.
    template <typename Frame> long long Fill(size_t most, Frame frame) {
        const long long room = Room(most);
        BYTE* data = nullptr;
        if (room <= 0 || FAILED(render_->GetBuffer(UINT32(room), &data))) return room < 0 ? -1 : 0;
        float* out = reinterpret_cast<float*>(data);
        for (long long f = 0; f < room; ++f) frame(size_t(f), out + f * channels_);
        render_->ReleaseBuffer(UINT32(room), 0);
        return room;
    }
    bool Start();
    void Stop();
    // Until the device asks for more, at most 200 ms.
    void WaitForRoom();

private:
    long long Room(size_t most);

    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    HANDLE wake_ = nullptr;
    UINT32 bufferFrames_ = 0;
    int channels_ = 0, rate_ = 0;
    bool started_ = false;
};

} // namespace testing_support
