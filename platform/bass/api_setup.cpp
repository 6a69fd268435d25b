// Set-up calls: initialisation, configuration, devices, add-on loading.
#include <cstring>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>

#include "bass.h"
#include "bass_device.h"
#include "platform/bass/mixer.h"
#include "platform/bass/net/net_threads.h"
#include "platform/bass/output_device.h"
#include "platform/bass/stream.h"
#include "platform/bass/text_args.h"

namespace bass_standin {

void FreeAllStreams();

namespace {
// The numeric options: a fixed table of atomics, so any thread (the mixing
// thread too) reads them without a lock.
struct ConfigSlot {
    DWORD option;
    std::atomic<DWORD> value;
};
ConfigSlot gConfig[] = {
    {BASS_CONFIG_BUFFER, 500}, {BASS_CONFIG_UPDATEPERIOD, 100}, {BASS_CONFIG_GVOL_STREAM, 10000},
    {BASS_CONFIG_CURVE_VOL, 0}, {BASS_CONFIG_NET_TIMEOUT, 5000}, {BASS_CONFIG_NET_BUFFER, 5000},
    {BASS_CONFIG_NET_PREBUF, 75}, {BASS_CONFIG_DEV_DEFAULT, 1}, {BASS_CONFIG_NET_READTIMEOUT, 0},
    {BASS_CONFIG_DEV_NONSTOP, 0},
    {BASS_CONFIG_MIDI_VOICES, 128}, {BASS_CONFIG_MIDI_AUTOFONT, 1}};
ConfigSlot* FindConfig(DWORD option) {
    for (ConfigSlot& c : gConfig)
        if (c.option == option) return &c;
    return nullptr;
}
std::mutex gConfigLock;                      // guards the texts (never the mixing thread)
std::map<DWORD, std::string> gConfigText;    // pointer options, copied
std::mutex gInitLock;                        // serialises BASS_Init / BASS_Free
std::atomic<bool> gInitialised{false};       // between BASS_Init and BASS_Free
std::atomic<int> gDevice{-1};                // the device in use
std::map<HPLUGIN, HMODULE> gPlugins;         // loaded add-on files (gInitLock)
// BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT: this thread's own time-out,
// -1 for none (an open on another thread never sees it).
thread_local DWORD tNetTimeout = DWORD(-1);
} // namespace

bool IsInitialised() { return gInitialised.load(); }
bool EngineInitialised() { return gInitialised.load(); }

DWORD ConfigValue(DWORD option) {
    if (option == BASS_CONFIG_NET_TIMEOUT && tNetTimeout != DWORD(-1)) return tNetTimeout;
    const ConfigSlot* c = FindConfig(option);
    return c ? c->value.load(std::memory_order_relaxed) : 0;
}
std::string ConfigText(DWORD option) {
    std::lock_guard<std::mutex> g(gConfigLock);
    auto it = gConfigText.find(option);
    return it == gConfigText.end() ? std::string() : it->second;
}
DWORD ConfigBufferMs() { return ConfigValue(BASS_CONFIG_BUFFER); }
DWORD ConfigUpdateMs() { return ConfigValue(BASS_CONFIG_UPDATEPERIOD); }

} // namespace bass_standin

using namespace bass_standin;

extern "C" BOOL WINAPI BASS_Init(int device, DWORD freq, DWORD flags, HWND win, const void* clsid) try {
    (void)flags; (void)win; (void)clsid;
    std::lock_guard<std::mutex> g(gInitLock);
    if (gInitialised) return Fail(BASS_ERROR_ALREADY, FALSE);
    const auto& devices = DeviceList();
    if (device == -1) device = 1;
    if (device < 0 || size_t(device) >= devices.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
    StartSyncThread();
    if (!StartMixer(device, freq)) {
        StopSyncThread();
        return Fail(BASS_ERROR_DEVICE, FALSE);
    }
    gDevice = device;
    gInitialised = true;
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_Free(void) try {
    std::lock_guard<std::mutex> g(gInitLock);
    if (!gInitialised) return Fail(BASS_ERROR_INIT, FALSE);
    gInitialised = false;
    FreeAllStreams();
    StopMixer();
    DropPublishedSets();
    StopSyncThread();
    bassnet::JoinNetThreads();   // threads the freed network streams gave up on
    gDevice = -1;
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" BOOL WINAPI BASS_SetConfig(DWORD option, DWORD value) try {
    if (option == (BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT)) {
        tNetTimeout = value;
        SetError(BASS_OK);
        return TRUE;
    }
    ConfigSlot* c = FindConfig(option);
    if (!c) return Fail(BASS_ERROR_ILLTYPE, FALSE);
    if (option == BASS_CONFIG_BUFFER) value = value < 10 ? 10 : (value > 5000 ? 5000 : value);
    if (option == BASS_CONFIG_UPDATEPERIOD) value = value == 0 ? 100 : (value < 5 ? 5 : (value > 100 ? 100 : value));
    if (option == BASS_CONFIG_GVOL_STREAM && value > 10000) value = 10000;
    c->value = value;
    if (option == BASS_CONFIG_DEV_NONSTOP && value) WakeMixer();   // an idle output starts again
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_GetConfig(DWORD option) try {
    if (option == (BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT)) {
        SetError(BASS_OK);
        return ConfigValue(BASS_CONFIG_NET_TIMEOUT);
    }
    const ConfigSlot* c = FindConfig(option);
    if (!c) return Fail(BASS_ERROR_ILLTYPE, DWORD(-1));
    SetError(BASS_OK);
    return c->value.load();
} catch (...) {
    return bass_standin::EntryFailed(DWORD(-1));
}

extern "C" BOOL WINAPI BASS_SetConfigPtr(DWORD option, const void* value) try {
    if (option != BASS_CONFIG_NET_AGENT && option != BASS_CONFIG_NET_PROXY && option != BASS_CONFIG_MIDI_DEFFONT)
        return Fail(BASS_ERROR_ILLTYPE, FALSE);
    std::lock_guard<std::mutex> g(gConfigLock);
    if (value) gConfigText[option] = static_cast<const char*>(value);
    else gConfigText.erase(option);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" const void* WINAPI BASS_GetConfigPtr(DWORD option) try {
    // The texts are copied on set; hand out a pointer that lives with the map entry.
    std::lock_guard<std::mutex> g(gConfigLock);
    auto it = gConfigText.find(option);
    if (it == gConfigText.end()) return Fail(BASS_ERROR_ILLTYPE, static_cast<const void*>(nullptr));
    SetError(BASS_OK);
    return it->second.c_str();
} catch (...) {
    return bass_standin::EntryFailed(static_cast<const void*>(nullptr));
}

extern "C" BOOL WINAPI BASS_GetDeviceInfo(DWORD device, BASS_DEVICEINFO* info) try {
    const auto& devices = DeviceList();
    if (device >= devices.size()) return Fail(BASS_ERROR_DEVICE, FALSE);
    if (!info) return Fail(BASS_ERROR_ILLPARAM, FALSE);
    const DeviceEntry& d = devices[device];
    info->name = d.name.c_str();
    info->driver = d.driver.c_str();
    info->flags = BASS_DEVICE_ENABLED | (d.isDefault ? BASS_DEVICE_DEFAULT : 0) |
                  (gInitialised && gDevice == int(device) ? BASS_DEVICE_INIT : 0);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_GetDevice(void) try {
    if (!gInitialised) return Fail(BASS_ERROR_INIT, DWORD(-1));
    SetError(BASS_OK);
    // The default device without an endpoint plays to nowhere: "No sound".
    // A device gone for good has left its place to the default (1).
    return OutputOnEndpoint() ? DWORD(MixerDevice()) : 0;
} catch (...) {
    return bass_standin::EntryFailed(DWORD(-1));
}

extern "C" DWORD WINAPI BASS_IsStarted(void) try {
    if (!gInitialised) return Fail(BASS_ERROR_INIT, DWORD(BASS_ACTIVE_STOPPED));
    SetError(BASS_OK);
    return MixerDeviceLost() ? BASS_ACTIVE_PAUSED_DEVICE : BASS_ACTIVE_PLAYING;
} catch (...) {
    return bass_standin::EntryFailed(DWORD(BASS_ACTIVE_STOPPED));
}

extern "C" BOOL WINAPI BASS_Start(void) try {
    if (!gInitialised) return Fail(BASS_ERROR_INIT, FALSE);
    if (MixerDeviceLost()) RetryLostDevice();
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}

extern "C" DWORD WINAPI BASS_GetVersion(void) try {
    SetError(BASS_OK);
    return 0x02041100;
} catch (...) {
    return bass_standin::EntryFailed(DWORD(0));
}

namespace {

// The add-ons whose formats the engine decodes itself (FLAC, Opus, WMA,
// WavPack, Monkey's Audio, ALAC, MIDI, DSD, AAC/MP4). Loading one of these
// stands for that add-on, whether or not a file of that name is there: its
// formats are built in. Any other file is no add-on of ours, as a DLL that is
// not a plug-in is to the vendor.
const char* const kProvidedAddOns[] = {"bassflac.dll", "bassopus.dll", "basswma.dll",  "basswv.dll",  "bassape.dll",
                                       "bassalac.dll", "bassmidi.dll", "bassdsd.dll", "bass_aac.dll"};

bool IsProvidedAddOn(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    for (const char* known : kProvidedAddOns) {
        const size_t n = strlen(known);
        if (name.size() != n) continue;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = towlower(name[i]) == wchar_t(known[i]);
        if (same) return true;
    }
    return false;
}

} // namespace

// A provided add-on's name loads (its formats are built in); any other name
// fails with BASS_ERROR_FILEOPEN when the file is missing or unreadable, else
// with BASS_ERROR_FILEFORM.
extern "C" HPLUGIN WINAPI BASS_PluginLoad(const void* file, DWORD flags) try {
    if (!file) return Fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
    const std::wstring path = WideTextArg(file, flags);
    HMODULE m = nullptr;
    if (!IsProvidedAddOn(path)) {
        m = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        if (!m) return Fail(BASS_ERROR_FILEOPEN, HPLUGIN(0));
        FreeLibrary(m);
        return Fail(BASS_ERROR_FILEFORM, HPLUGIN(0));
    }
    std::lock_guard<std::mutex> g(gInitLock);
    HPLUGIN h = NewHandle();
    gPlugins[h] = m;
    SetError(BASS_OK);
    return h;
} catch (...) {
    return bass_standin::EntryFailed(HPLUGIN(0));
}

extern "C" BOOL WINAPI BASS_PluginFree(HPLUGIN handle) try {
    std::lock_guard<std::mutex> g(gInitLock);
    if (handle == 0) {
        for (auto& kv : gPlugins)
            if (kv.second) FreeLibrary(kv.second);
        gPlugins.clear();
        SetError(BASS_OK);
        return TRUE;
    }
    auto it = gPlugins.find(handle);
    if (it == gPlugins.end()) return Fail(BASS_ERROR_HANDLE, FALSE);
    if (it->second) FreeLibrary(it->second);
    gPlugins.erase(it);
    SetError(BASS_OK);
    return TRUE;
} catch (...) {
    return bass_standin::EntryFailed(BOOL(FALSE));
}
