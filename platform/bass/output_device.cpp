// The output devices: WASAPI shared mode and a real-time null output.
#include "platform/bass/output_device.h"

#include <initguid.h>
#include <mmdeviceapi.h>
#include <audioclient.h>
#include <propsys.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace bass_standin {

namespace {

// Our own copies of the interface identifiers, so no import library is needed for them.
const CLSID kClsidDeviceEnumerator = {0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidDeviceEnumerator = {0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIidAudioRenderClient = {0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};
const GUID kSubtypeFloat = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const PROPERTYKEY kFriendlyName = {{0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

template <typename T> void Release(T*& p) { if (p) { p->Release(); p = nullptr; } }

std::atomic<bool> gOnEndpoint{false};   // written by the mixing thread as it makes its output

std::string ToAnsi(const wchar_t* w) {
    if (!w || !*w) return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, w, -1, s.data(), n, nullptr, nullptr);
    s.resize(strlen(s.c_str()));
    return s;
}

// Plays nowhere, at the pace of the clock, so positions advance and ends come.
class NullOutput : public OutputDevice {
public:
    NullOutput(int r, int c) : rate_(r), chans_(c) {
        QueryPerformanceFrequency(&freq_);
        QueryPerformanceCounter(&start_);
    }
    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int writable() override {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        const double secs = double(now.QuadPart - start_.QuadPart) / double(freq_.QuadPart);
        int64_t due = int64_t(secs * rate_) - written_;
        if (due > rate_) {               // the thread was held up: don't catch up by more than 1 s
            written_ += due - rate_;
            due = rate_;
        }
        return due > 0 ? int(due) : 0;
    }
    void write(const float*, int frames) override { written_ += frames; }
private:
    int rate_, chans_;
    LARGE_INTEGER freq_{}, start_{};
    int64_t written_ = 0;
};

class WasapiOutput : public OutputDevice {
public:
    ~WasapiOutput() override {
        if (client_) client_->Stop();
        Release(render_);
        Release(client_);
        Release(device_);
        Release(enumerator_);
    }
    bool open(const std::wstring& id, int bufferMs) {
        if (FAILED(CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                    reinterpret_cast<void**>(&enumerator_))))
            return false;
        HRESULT hr = id.empty() ? enumerator_->GetDefaultAudioEndpoint(eRender, eConsole, &device_)
                                : enumerator_->GetDevice(id.c_str(), &device_);
        if (FAILED(hr) || !device_) return false;
        if (FAILED(device_->Activate(kIidAudioClient, CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_))))
            return false;
        WAVEFORMATEX* wfx = nullptr;
        if (FAILED(client_->GetMixFormat(&wfx)) || !wfx) return false;
        rate_ = int(wfx->nSamplesPerSec);
        chans_ = int(wfx->nChannels);
        bits_ = int(wfx->wBitsPerSample);
        if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT) isFloat_ = true;
        else if (wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
            const WAVEFORMATEXTENSIBLE* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx);
            if (IsEqualGUID(x->SubFormat, kSubtypeFloat)) isFloat_ = true;
            else if (!IsEqualGUID(x->SubFormat, kSubtypePcm)) bits_ = 0;
        } else if (wfx->wFormatTag != WAVE_FORMAT_PCM) bits_ = 0;
        bool usable = chans_ > 0 && rate_ > 0 && ((isFloat_ && bits_ == 32) || (!isFloat_ && bits_ == 16));
        REFERENCE_TIME duration = REFERENCE_TIME(std::clamp(bufferMs, 20, 500)) * 10000;
        if (usable) hr = client_->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, wfx, nullptr);
        CoTaskMemFree(wfx);
        if (!usable || FAILED(hr)) return false;
        UINT32 frames = 0;
        if (FAILED(client_->GetBufferSize(&frames)) || frames == 0) return false;
        bufferFrames_ = int(frames);
        // Started by the first write: a device started empty plays on by
        // its clock, and Wine's then counts the first frames written as
        // already played.
        return SUCCEEDED(client_->GetService(kIidAudioRenderClient, reinterpret_cast<void**>(&render_)));
    }
    int rate() const override { return rate_; }
    int channels() const override { return chans_; }
    int writable() override {
        UINT32 padding = 0;
        if (NoteFailure(client_->GetCurrentPadding(&padding))) return 0;
        queued_ = int(padding);
        return bufferFrames_ - int(padding);
    }
    int queued() override { return queued_; }
    bool lost() const override { return lost_; }
    void write(const float* in, int frames) override {
        BYTE* data = nullptr;
        if (frames <= 0 || NoteFailure(render_->GetBuffer(UINT32(frames), &data)) || !data) return;
        const int n = frames * chans_;
        if (isFloat_) {
            std::memcpy(data, in, sizeof(float) * size_t(n));
        } else {
            int16_t* o = reinterpret_cast<int16_t*>(data);
            for (int i = 0; i < n; ++i) o[i] = int16_t(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f);
        }
        render_->ReleaseBuffer(UINT32(frames), 0);
        queued_ += frames;
        if (!started_) started_ = SUCCEEDED(client_->Start());
    }
private:
    // True for a failed call; any failure but a request too large for the
    // buffer means the endpoint is gone (Wine's PulseAudio driver answers
    // AUDCLNT_E_DEVICE_INVALIDATED once its server has gone away).
    bool NoteFailure(HRESULT hr) {
        if (SUCCEEDED(hr)) return false;
        if (hr != AUDCLNT_E_BUFFER_TOO_LARGE) lost_ = true;
        return true;
    }

    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioRenderClient* render_ = nullptr;
    int rate_ = 0, chans_ = 0, bits_ = 0, bufferFrames_ = 0;
    int queued_ = 0;   // see queued()
    bool isFloat_ = false;
    bool started_ = false;
    bool lost_ = false;   // see lost(); mixing thread
};

std::once_flag gDeviceListOnce;
std::vector<DeviceEntry> gDevices;   // written once under gDeviceListOnce, then read only

void BuildDeviceList() {
    gDevices.push_back(DeviceEntry{"No sound", "", L"", false});
    gDevices.push_back(DeviceEntry{"Default", "", L"", false});
    HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IMMDeviceEnumerator* en = nullptr;
    IMMDeviceCollection* list = nullptr;
    std::wstring defaultId;
    if (SUCCEEDED(CoCreateInstance(kClsidDeviceEnumerator, nullptr, CLSCTX_ALL, kIidDeviceEnumerator,
                                   reinterpret_cast<void**>(&en)))) {
        IMMDevice* def = nullptr;
        if (SUCCEEDED(en->GetDefaultAudioEndpoint(eRender, eConsole, &def)) && def) {
            LPWSTR id = nullptr;
            if (SUCCEEDED(def->GetId(&id)) && id) { defaultId = id; CoTaskMemFree(id); }
            def->Release();
        }
        UINT count = 0;
        if (SUCCEEDED(en->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, &list)) && list &&
            SUCCEEDED(list->GetCount(&count))) {
            for (UINT i = 0; i < count; ++i) {
                IMMDevice* d = nullptr;
                if (FAILED(list->Item(i, &d)) || !d) continue;
                DeviceEntry e;
                LPWSTR id = nullptr;
                if (SUCCEEDED(d->GetId(&id)) && id) { e.id = id; CoTaskMemFree(id); }
                IPropertyStore* props = nullptr;
                if (SUCCEEDED(d->OpenPropertyStore(STGM_READ, &props)) && props) {
                    PROPVARIANT v;
                    PropVariantInit(&v);
                    if (SUCCEEDED(props->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR) e.name = ToAnsi(v.pwszVal);
                    PropVariantClear(&v);
                    props->Release();
                }
                if (e.name.empty()) e.name = "Speakers";
                e.driver = ToAnsi(e.id.c_str());
                e.isDefault = !defaultId.empty() && e.id == defaultId;
                gDevices.push_back(e);
                d->Release();
            }
        }
        Release(list);
        Release(en);
    }
    bool anyDefault = false;
    for (auto& d : gDevices) anyDefault = anyDefault || d.isDefault;
    if (!anyDefault) gDevices[1].isDefault = true;
    if (SUCCEEDED(init)) CoUninitialize();
}

} // namespace

std::unique_ptr<OutputDevice> MakeNullOutput(int rate, int channels) {
    gOnEndpoint = false;
    return std::make_unique<NullOutput>(rate, channels);
}

// One attempt: a failure here does not clear with time. Where Wine's audio
// driver found no server at its start, the process has no endpoint for good
// (E_NOTFOUND on every later try), and a default device without an endpoint
// then plays to nowhere, which BASS_GetDevice reports as "No sound".
std::unique_ptr<OutputDevice> MakeWasapiOutput(const std::wstring& id, int bufferMs) {
    auto out = std::make_unique<WasapiOutput>();
    if (!out->open(id, bufferMs)) return nullptr;
    gOnEndpoint = true;
    return out;
}

bool OutputOnEndpoint() { return gOnEndpoint.load(); }

const std::vector<DeviceEntry>& DeviceList() {
    std::call_once(gDeviceListOnce, BuildDeviceList);
    return gDevices;
}

} // namespace bass_standin
