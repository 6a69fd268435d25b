/*
 * Records the monitor of a PulseAudio sink into a raw file through a Unix shell, and reads that
 * file back as samples. The constructor makes a folder, starts the shell and returns early on
 * failure or once data flows. Shell and test then talk through files in that folder: parec.pid,
 * parec.done, parec.err and capture.raw. Stop() interrupts the recorder by its process id and
 * waits for parec.done. Lengths and samples are read afresh from capture.raw, so they can be asked
 * for while the recording runs.
 */
#include "tests/support/output_capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/audio_analysis.h"
#include "tests/support/test_paths.h"
#include "tests/support/unix_shell.h"

namespace testing_support {

namespace {

constexpr int kBytesPerFrame = 4;   // 16-bit stereo

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}


bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WaitForFile(const std::wstring& path, DWORD timeoutMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (!Exists(path)) {
        if (GetTickCount64() > until) return false;
        Sleep(10);
    }
    return true;
}

// A file that is missing or cannot be queried counts as 0 bytes, so a wait for a growing file
// needs no check that it exists.
ULONGLONG FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

std::string TestSinkA() { return Env("QUAVELLE_TEST_SINK_A"); }
std::string TestSinkB() { return Env("QUAVELLE_TEST_SINK_B"); }

// An early return leaves started_ false. One taken before folder_ is set also leaves the
// destructor nothing to stop or remove.
OutputCapture::OutputCapture(const std::string& sink, int maxSeconds) {
    const std::string build = Env("QUAVELLE_BUILD_DIR");
    if (sink.empty() || build.empty() || Env("PULSE_SERVER").empty()) return;
    static unsigned counter = 0;
    std::ostringstream name;
    name << build << "/tests/captures/" << GetCurrentProcessId() << "-" << GetTickCount64() << "-" << ++counter;
    unixFolder_ = name.str();
    folder_ = WindowsPathFromUnix(unixFolder_);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder_), ec);
    if (ec) return;
    // timeout(1) passes the interrupt on to parec and ends it at the latest
    // after maxSeconds, so a test that dies leaves nothing recording.
    std::ostringstream script;
    // $! is the process id of timeout, not of parec. The subshell waits for it and then creates
    // parec.done, which so marks the end of the recording, interrupted or run out.
    script << "cd '" << unixFolder_ << "' && (timeout -s INT " << maxSeconds << " parec -d '" << sink
           << ".monitor' --latency-msec=20 --raw --format=s16le --rate=" << kRate
           << " --channels=2 > capture.raw 2> parec.err & echo $! > parec.pid; wait; : > parec.done)";
    if (!RunUnixShell(script.str())) return;
    if (!WaitForFile(folder_ + L"\\parec.pid", 10000)) return;
    // The sink's monitor delivers silence while nothing plays: data flowing
    // means the recording runs.
    const ULONGLONG until = GetTickCount64() + 15000;
    // A tenth of a second is asked for: 44100 / 10 = 4410 frames of 4 bytes, 17640 bytes.
    while (FileSize(folder_ + L"\\capture.raw") < ULONGLONG(kRate / 10) * kBytesPerFrame) {
        if (GetTickCount64() > until || Exists(folder_ + L"\\parec.done")) return;
        Sleep(10);
    }
    started_ = true;
}

OutputCapture::~OutputCapture() {
    Stop();
    // QUAVELLE_KEEP_CAPTURES keeps the recordings for a look afterwards.
    if (!folder_.empty() && Env("QUAVELLE_KEEP_CAPTURES").empty()) {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(folder_), ec);
    }
}

std::string OutputCapture::Errors() const {
    return folder_.empty() ? std::string("no sound server for tests (QUAVELLE_TEST_SINK_A/B, PULSE_SERVER)")
                           : ReadFileBytes(folder_ + L"\\parec.err");
}

double OutputCapture::Seconds() const {
    if (folder_.empty()) return 0.0;
    // The first division is a whole-number one, so a half-written frame is not counted: 176402
    // bytes are 44100 frames, 1.0 s.
    return double(FileSize(folder_ + L"\\capture.raw") / kBytesPerFrame) / kRate;
}

bool OutputCapture::WaitFor(double seconds, DWORD timeoutMs) const {
    const double target = Seconds() + seconds;
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (Seconds() < target) {
        if (GetTickCount64() > until) return false;
        Sleep(10);
    }
    return true;
}

bool OutputCapture::WaitForSound(double level, DWORD timeoutMs, double window) const {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    const size_t frames = Frames(window, kRate);
    for (;;) {
        std::vector<float> left = Channel(0);
        // Listens to the left channel: sound on the right one alone does not end the wait.
        if (left.size() >= frames && Rms(left, {left.size() - frames, left.size()}) > level) return true;
        if (GetTickCount64() > until) return false;
        Sleep(20);
    }
}

void OutputCapture::Stop() {
    if (folder_.empty() || stopped_) return;
    stopped_ = true;
    const std::wstring done = folder_ + L"\\parec.done";
    // The process id of a finished recorder may belong to another process by now, so nothing is
    // signalled.
    if (Exists(done)) return;
    std::string pid = ReadFileBytes(folder_ + L"\\parec.pid");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return;
    RunUnixShell("kill -INT " + pid);
    WaitForFile(done, 5000);
}

std::vector<float> OutputCapture::Channel(int channel) const {
    std::vector<float> out;
    if (folder_.empty()) return out;
    const std::string bytes = ReadFileBytes(folder_ + L"\\capture.raw");
    const size_t frames = bytes.size() / kBytesPerFrame;
    out.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        // Frame 3 starts at byte 12: its left sample is there, its right one at 14.
        const size_t at = i * kBytesPerFrame + size_t(channel == 1 ? 2 : 0);
        // Low byte first, through unsigned char so that a byte of 0x80 or more is not
        // sign-extended: 00 C0 gives 0xC000, which is -16384 and so -0.5.
        const int16_t v = int16_t(uint16_t(static_cast<unsigned char>(bytes[at])) |
                                  uint16_t(uint16_t(static_cast<unsigned char>(bytes[at + 1])) << 8));
        out[i] = float(v) / 32768.0f;
    }
    return out;
}

} // namespace testing_support
