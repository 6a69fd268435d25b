#pragma once
// Where the mixer's frames go: a WASAPI shared-mode endpoint, or nowhere in
// real time (the "No sound" device, or a default device with no endpoint).
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace bass_standin {

class OutputDevice {
public:
    virtual ~OutputDevice() = default;
    virtual int rate() const = 0;
    virtual int channels() const = 0;
    // Frames that can be written now without blocking.
    virtual int writable() = 0;
    virtual void write(const float* interleaved, int frames) = 0;
    // Frames written and not yet played, as of the last writable() and the
    // writes since (the mixer asks right after its writes).
    virtual int queued() { return 0; }
    // The endpoint stopped answering (unplugged, its sound server gone): it
    // takes nothing more, and only a new output can play again.
    virtual bool lost() const { return false; }
};

// Mixing-thread side: made and used on the mixing thread (COM initialised there).
std::unique_ptr<OutputDevice> MakeNullOutput(int rate, int channels);
// Opens an endpoint (empty id = the system default) in shared mode with a
// buffer of about bufferMs. Null when there is no endpoint or it refuses.
std::unique_ptr<OutputDevice> MakeWasapiOutput(const std::wstring& endpointId, int bufferMs);
// Whether the output made last writes to an endpoint (false for the null
// output); any thread.
bool OutputOnEndpoint();

// The device list of BASS_GetDeviceInfo: 0 "No sound", 1 "Default", then
// the active render endpoints. Built once, on first use.
struct DeviceEntry {
    std::string name;      // ANSI
    std::string driver;    // ANSI endpoint id
    std::wstring id;       // endpoint id for WASAPI; empty for 0 and 1
    bool isDefault = false;
};
const std::vector<DeviceEntry>& DeviceList();

} // namespace bass_standin
