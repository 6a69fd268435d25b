/*
 * Plays through WASAPI in shared mode. The constructor opens the device, its client and the render
 * service, and the caller then alternates Fill, which asks Room for the space left, with
 * WaitForRoom. A non-null render_ means that the whole setup succeeded, and the other methods rely
 * on that.
 */
#include "tests/support/wasapi_render.h"

#include <algorithm>

namespace testing_support {

namespace {

const CLSID kClsidEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIidRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

template <typename T> void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

} // namespace

IMMDeviceEnumerator* CreateDeviceEnumerator() {
    IMMDeviceEnumerator* enumerator = nullptr;
    if (FAILED(CoCreateInstance(kClsidEnumerator, nullptr, CLSCTX_ALL, kIidEnumerator,
                                reinterpret_cast<void**>(&enumerator))))
        return nullptr;
    return enumerator;
}

WasapiRender::WasapiRender(int bufferMs, IMMDevice* device) : device_(device) {
    // An auto-reset event: each wake-up ends one wait and needs no reset by hand.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    WAVEFORMATEX* mix = nullptr;
    if (!device_ && (enumerator_ = CreateDeviceEnumerator()) != nullptr)
        enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_);
    IAudioRenderClient* render = nullptr;
    // The order matters: the client must be initialised before it takes the event or tells its
    // buffer size. The duration is in units of 100 ns, so 20 ms becomes 200000. Any failure ends
    // the chain with render_ still null.
    if (device_ && wake_ &&
        SUCCEEDED(device_->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_))) &&
        SUCCEEDED(client_->GetMixFormat(&mix)) && mix->wBitsPerSample == 32 &&
        SUCCEEDED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                      REFERENCE_TIME(bufferMs) * 10000, 0, mix, nullptr)) &&
        SUCCEEDED(client_->SetEventHandle(wake_)) && SUCCEEDED(client_->GetBufferSize(&bufferFrames_)) &&
        SUCCEEDED(client_->GetService(kIidRenderClient, reinterpret_cast<void**>(&render)))) {
        channels_ = mix->nChannels;
        rate_ = int(mix->nSamplesPerSec);
        render_ = render;
    }
    // GetMixFormat allocates the format for the caller, so it is freed whether or not the setup
    // went through.
    if (mix) CoTaskMemFree(mix);
}

WasapiRender::~WasapiRender() {
    Stop();
    Release(render_);
    Release(client_);
    Release(device_);
    Release(enumerator_);
    if (wake_) CloseHandle(wake_);
}

long long WasapiRender::Room(size_t most) {
    UINT32 padding = 0;
    if (!render_ || FAILED(client_->GetCurrentPadding(&padding))) return -1;
    // With a buffer of 4800 frames, 4000 still queued and `most` at 1024, the room is 800.
    return (long long)(std::min<size_t>(bufferFrames_ - padding, most));
}

bool WasapiRender::Start() {
    // A second call while playing leaves the client alone and returns true.
    if (!started_ && render_) started_ = SUCCEEDED(client_->Start());
    return started_;
}

void WasapiRender::Stop() {
    if (started_) client_->Stop();
    started_ = false;
}

void WasapiRender::WaitForRoom() { WaitForSingleObject(wake_, 200); }

} // namespace testing_support
