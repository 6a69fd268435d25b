#pragma once
// Records what a sink of the test sound server plays, so a test can check
// the player's real output (the test command starts a PulseAudio server of
// its own with null sinks before Wine; see scripts/wine-env.sh).
//
// The recording is PulseAudio's `parec` on the sink's monitor, a Unix
// program that Wine starts for us, writing raw 16-bit stereo at 44100 Hz
// into a folder under the build folder. Wine hands back no handle for a
// Unix process, so it is stopped through its process id in a file.
//
// Start one capture before the player and read it afterwards: a capture
// started while audio plays begins with broken blocks. Times in the
// recording are found from its content (SoundSpan) or from Seconds() read
// when something was done, which runs a little behind what was heard.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

// The two sinks that the test command's sound server keeps for these tests
// (empty when it runs without one). The player reaches them as the devices
// named kTestDeviceA and kTestDeviceB; everything else plays to the default.
std::string TestSinkA();
std::string TestSinkB();
constexpr char kTestDeviceA[] = "Quavelle_A";
constexpr char kTestDeviceB[] = "Quavelle_B";

class OutputCapture {
public:
    static constexpr int kRate = 44100;

    // Starts recording the sink and waits until audio arrives; Started()
    // tells whether it did. The recording ends by itself after maxSeconds.
    explicit OutputCapture(const std::string& sink, int maxSeconds = 60);
    // Stops a recording still running and removes its folder (kept when
    // QUAVELLE_KEEP_CAPTURES is set: capture.raw, raw 16-bit stereo).
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    bool Started() const { return started_; }
    // parec's error output, for failure messages.
    std::string Errors() const;

    // Seconds of audio recorded so far (also while it runs).
    double Seconds() const;
    // Waits until the last `window` seconds recorded are louder (RMS) than
    // `level`; false after timeoutMs.
    bool WaitForSound(double level, DWORD timeoutMs, double window = 0.05) const;
    // Waits until `seconds` more have been recorded.
    bool WaitFor(double seconds, DWORD timeoutMs = 10000) const;

    // Ends the recording (waits at most 5 s for parec to go) and keeps what
    // it got; later calls do nothing.
    void Stop();
    // One channel (0 left, 1 right) of what has been recorded so far.
    std::vector<float> Channel(int channel) const;

private:
    std::string unixFolder_;
    std::wstring folder_;
    bool started_ = false;
    bool stopped_ = false;
};

} // namespace testing_support
