// The sound server going away under the running player, and coming back.
// The test runs a PulseAudio server of its own (stopping the shared one would
// take the sound from every other test running meanwhile) and starts the
// player from a shell with that server in its Unix environment, which is
// where Wine's audio driver looks for it. While the server is gone the player
// says so once and the position stays; once it is back the player plays on
// from there on its own. A device chosen that goes while the server stays (a
// headset unplugged) leaves the default device playing in its place, and the
// player goes back to it when it returns; the choice is kept throughout.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "resources/command_ids.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/unix_shell.h"
#include "tests/support/wav_fixtures.h"

using testing_support::PlayerHarness;
using testing_support::RunUnixShell;

namespace {

const char kLostNotice[] = "The audio device is not available. Playback goes on when it is back.";
const char kStandInNotice[] = "The audio device is not available. Playing on the default device until it is back.";

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool WaitForFile(const std::wstring& path, DWORD ms) {
    return testing_support::PollFor([&] { return Exists(path); }, ms);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A sound server of the test's own, in a folder of its own: null sinks that
// play in real time to nowhere, the first the default. Start and Stop return
// once it answers or has ended.
class OwnSoundServer {
public:
    OwnSoundServer() {
        // A socket path has room for about 100 bytes: under /tmp, not the build folder.
        unix_ = "/tmp/qvloss-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
        folder_ = testing_support::WindowsPathFromUnix(unix_);
        CreateDirectoryW(folder_.c_str(), nullptr);
    }
    ~OwnSoundServer() {
        Stop();
        RunUnixShell("rm -rf '" + unix_ + "'");
    }
    std::string Address() const { return "unix:" + unix_ + "/native"; }
    const std::string& UnixFolder() const { return unix_; }
    const std::wstring& Folder() const { return folder_; }

    // sinks: "name:description" pairs separated by spaces; the first is the default.
    bool Start(const std::string& sinks) {
        const std::string marker = "started" + std::to_string(++steps_);
        std::string modules;
        std::string first;
        size_t at = 0;
        while (at < sinks.size()) {
            size_t end = sinks.find(' ', at);
            if (end == std::string::npos) end = sinks.size();
            const std::string pair = sinks.substr(at, end - at);
            const size_t colon = pair.find(':');
            const std::string name = pair.substr(0, colon);
            if (first.empty()) first = name;
            modules += " -L 'module-null-sink sink_name=" + name +
                       " rate=44100 sink_properties=device.description=" + pair.substr(colon + 1) + "'";
            at = end + 1;
        }
        const std::string env = "HOME='" + unix_ + "' XDG_RUNTIME_DIR='" + unix_ + "' PULSE_SERVER='" + Address() + "'";
        const std::string script =
            "cd '" + unix_ + "' && (env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS " + env +
            " pulseaudio --daemonize=no --exit-idle-time=-1 -n --disable-shm=yes --log-target=stderr" + modules +
            " -L 'module-native-protocol-unix auth-anonymous=1 socket=" + unix_ + "/native' < /dev/null > server.log 2>&1 & "
            "echo $! > pulse.pid; for i in $(seq 1 100); do " + env + " pactl info > /dev/null 2>&1 && break; sleep 0.1; done; " +
            env + " pactl set-default-sink " + first + " > /dev/null 2>&1; touch " + marker + ")";
        return RunUnixShell(script) && WaitForFile(InFolder(marker), 15000) && Answers();
    }
    void Stop() {
        const std::string marker = "stopped" + std::to_string(++steps_);
        RunUnixShell("cd '" + unix_ + "' && (p=$(cat pulse.pid 2>/dev/null || echo 0); [ $p -gt 0 ] && kill $p; "
                     "while [ $p -gt 0 ] && kill -0 $p 2>/dev/null; do sleep 0.05; done; rm -f pulse.pid; touch " +
                     marker + ")");
        WaitForFile(InFolder(marker), 10000);
    }
    // The sinks something plays to now, one line each ("" when none).
    std::string SinkInputs() {
        const std::string marker = "inputs" + std::to_string(++steps_);
        const std::string env = "PULSE_SERVER='" + Address() + "'";
        RunUnixShell("cd '" + unix_ + "' && (" + env + " pactl list short sink-inputs > " + marker + ".txt 2>&1; " +
                     "touch " + marker + ")");
        if (!WaitForFile(InFolder(marker), 10000)) return "<no answer>";
        return testing_support::ReadFileBytes(InFolder(marker + ".txt"));
    }

    // The name of the sink the first stream plays to; "" when none plays.
    std::string PlayingSink() {
        const std::string marker = "sink" + std::to_string(++steps_);
        const std::string env = "PULSE_SERVER='" + Address() + "'";
        RunUnixShell("cd '" + unix_ + "' && (export " + env +
                     "; s=$(pactl list short sink-inputs | head -n 1 | cut -f 2); [ ${#s} -gt 0 ] && " +
                     "pactl list short sinks | awk -v s=$s '$1 == s { print $2 }' > " + marker + ".txt; touch " +
                     marker + ")");
        if (!WaitForFile(InFolder(marker), 10000)) return "<no answer>";
        std::string name = testing_support::ReadFileBytes(InFolder(marker + ".txt"));
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        return name;
    }
    // Takes a sink away with everything playing on it, as a headset that is
    // unplugged, and brings it back.
    bool RemoveSink(const std::string& name) {
        return RunPactl("for m in $(pactl list short modules | grep sink_name=" + name +
                        " | cut -f 1); do pactl unload-module $m; done");
    }
    bool AddSink(const std::string& name, const std::string& description) {
        return RunPactl("pactl load-module module-null-sink sink_name=" + name +
                        " rate=44100 sink_properties=device.description=" + description + " > /dev/null");
    }

private:
    bool Answers() { return SinkInputs() != "<no answer>"; }
    std::wstring InFolder(const std::string& name) const {
        return folder_ + L"\\" + std::wstring(name.begin(), name.end());
    }
    bool RunPactl(const std::string& commands) {
        const std::string marker = "pactl" + std::to_string(++steps_);
        return RunUnixShell("cd '" + unix_ + "' && (export PULSE_SERVER='" + Address() + "'; " + commands +
                            "; touch " + marker + ")") &&
               WaitForFile(InFolder(marker), 10000);
    }

    std::string unix_;
    std::wstring folder_;
    int steps_ = 0;
};

// The player, started from a shell with the test's own server; closed
// however the test ends.
class ShellStartedPlayer {
public:
    ShellStartedPlayer(PlayerHarness& harness, const OwnSoundServer& server, const std::string& file) {
        const std::string folder = testing_support::UnixPath(harness.ProgramFolder());
        if (folder.empty()) return;
        if (!RunUnixShell("cd '" + folder + "' && PULSE_SERVER='" + server.Address() +
                          "' exec /usr/lib/wine/wine64 Quavelle.exe " + file + " > /dev/null 2>&1"))
            return;
        for (ULONGLONG until = GetTickCount64() + 20000; !window_ && GetTickCount64() < until; Sleep(50))
            window_ = FindWindowW(L"QuavelleWindow", nullptr);
        if (!window_) return;
        DWORD pid = 0;
        GetWindowThreadProcessId(window_, &pid);
        process_ = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    }
    ~ShellStartedPlayer() { Close(); }
    HWND Window() const { return window_; }
    bool Command(int id) const { return window_ && PostMessageW(window_, WM_COMMAND, WPARAM(id), 0); }
    bool Started() const { return window_ && process_; }
    // Closes it; true when it ended by itself within 20 s.
    bool Close() {
        if (!process_) return true;
        PostMessageW(window_, WM_CLOSE, 0, 0);
        const bool ended = WaitForSingleObject(process_, 20000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(process_, 99);
        CloseHandle(process_);
        process_ = nullptr;
        return ended;
    }
    // Seconds into the item, from the status bar ("m:ss / m:ss"); -1 when unknown.
    int PositionSeconds() const {
        HWND bar = FindWindowExW(window_, nullptr, L"msctls_statusbar32", nullptr);
        if (!bar) return -1;
        wchar_t text[64] = {};
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(bar, WM_GETTEXT, 64, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, &result))
            return -1;
        int minutes = 0, seconds = 0;
        if (swscanf(text, L"%d:%d", &minutes, &seconds) != 2) return -1;
        return minutes * 60 + seconds;
    }

private:
    HWND window_ = nullptr;
    HANDLE process_ = nullptr;
};

struct Fixture {
    PlayerHarness harness;
    OwnSoundServer server;
    // The server with these sinks; the settings (these [Playback] lines
    // added) and a two-minute tone for the player.
    void Prepare(const std::string& sinks, const std::string& playback = "") {
        ASSERT_TRUE(harness.Ready());
        ASSERT_TRUE(server.Start(sinks)) << "no sound server of the test's own";
        ASSERT_TRUE(harness.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n" + playback));
        ASSERT_TRUE(testing_support::WriteFileBytes(harness.File(L"long.wav"),
                                                    testing_support::MonoSineWav(120.0, 44100, 8000.0, 0.06)));
    }
};

// Stops the server while the file plays: the loss is said once and the
// position holds; then the server comes back with `sinksAfter`, and the
// player plays on from there by itself.
void LoseAndRestore(Fixture& f, ShellStartedPlayer& player, const std::string& sinksAfter) {
    ASSERT_TRUE(testing_support::PollFor([&] { return player.PositionSeconds() >= 2; }, 15000))
        << "the file does not play: " << player.PositionSeconds();
    f.server.Stop();
    EXPECT_TRUE(testing_support::PollFor(
        [&] { return f.harness.SpeechLog().find(kLostNotice) != std::string::npos; }, 10000))
        << f.harness.SpeechLog();
    Sleep(500);
    const int held = player.PositionSeconds();
    Sleep(2500);
    EXPECT_EQ(player.PositionSeconds(), held) << "the position moved while nothing could play";
    DWORD_PTR answer = 0;
    EXPECT_TRUE(SendMessageTimeoutW(player.Window(), WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer))
        << "the window does not answer while the device is lost";
    ASSERT_TRUE(f.server.Start(sinksAfter)) << "the test's sound server did not start again";
    EXPECT_TRUE(testing_support::PollFor([&] { return player.PositionSeconds() >= held + 2; }, 15000))
        << "no sound came back: the position stays at " << player.PositionSeconds();
    EXPECT_LE(player.PositionSeconds(), held + 10) << "the position jumped instead of going on";
    EXPECT_NE(f.server.SinkInputs(), "") << "the player plays to nothing on the server";
    EXPECT_EQ(Count(f.harness.SpeechLog(), kLostNotice), 1u) << f.harness.SpeechLog();
}

TEST(DeviceLoss, TheSoundComesBackWhereItStoppedWhenTheServerReturns) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Prepare("lost_main:Lost_Main"));
    ShellStartedPlayer player(f.harness, f.server, "long.wav");
    ASSERT_TRUE(player.Started()) << "the player did not start";
    LoseAndRestore(f, player, "lost_main:Lost_Main");
    EXPECT_TRUE(player.Close());
}

// The device chosen is not there when the server comes back: the default
// device plays in its place, and the choice is kept for when it is back.
TEST(DeviceLoss, ADeviceStillAwayWhenTheServerReturnsLeavesTheDefaultPlaying) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(f.Prepare("lost_main:Lost_Main lost_a:Lost_A", "DeviceName=Lost_A\r\n"));
    ShellStartedPlayer player(f.harness, f.server, "long.wav");
    ASSERT_TRUE(player.Started()) << "the player did not start";
    ASSERT_TRUE(testing_support::PollFor([&] { return f.server.SinkInputs() != ""; }, 10000));
    LoseAndRestore(f, player, "lost_main:Lost_Main");
    EXPECT_EQ(f.server.PlayingSink(), "lost_main");
    EXPECT_TRUE(player.Close());
    EXPECT_EQ(f.harness.IniValue(L"Playback", L"DeviceName", L"<none>"), L"Lost_A");
}

// The player plays on the headset (Lost_A, the device chosen) until it is
// unplugged; then the default device plays in its place and that is said.
class HeadsetAway : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(f.Prepare("lost_main:Lost_Main lost_a:Lost_A", "DeviceName=Lost_A\r\n"));
        player = std::make_unique<ShellStartedPlayer>(f.harness, f.server, "long.wav");
        ASSERT_TRUE(player->Started()) << "the player did not start";
        ASSERT_TRUE(testing_support::PollFor([&] { return f.server.PlayingSink() == "lost_a"; }, 15000))
            << f.server.PlayingSink();
        ASSERT_TRUE(testing_support::PollFor([&] { return player->PositionSeconds() >= 2; }, 15000));

        ASSERT_TRUE(f.server.RemoveSink("lost_a"));
        removedAt = player->PositionSeconds();
        EXPECT_TRUE(testing_support::PollFor([&] { return f.server.PlayingSink() == "lost_main"; }, 10000))
            << "the default device does not play: " << f.server.PlayingSink();
        ASSERT_TRUE(testing_support::PollFor(
            [&] { return f.harness.SpeechLog().find(kStandInNotice) != std::string::npos; }, 10000))
            << f.harness.SpeechLog();
    }

    Fixture f;
    std::unique_ptr<ShellStartedPlayer> player;
    int removedAt = -1;  // the position as it went
};

// A headset unplugged while it plays and plugged in again a few seconds
// later: the default device plays meanwhile, from where it was, and the
// sound goes back to the headset by itself; the choice is never forgotten.
TEST_F(HeadsetAway, TheDefaultDevicePlaysMeanwhileAndItsReturnIsFollowed) {
    EXPECT_TRUE(testing_support::PollFor([&] { return player->PositionSeconds() >= removedAt + 2; }, 15000))
        << "the sound does not go on: the position stays at " << player->PositionSeconds();
    EXPECT_LE(player->PositionSeconds(), removedAt + 12) << "the position jumped instead of going on";

    ASSERT_TRUE(f.server.AddSink("lost_a", "Lost_A"));
    const int returnedAt = player->PositionSeconds();
    EXPECT_TRUE(testing_support::PollFor([&] { return f.server.PlayingSink() == "lost_a"; }, 15000))
        << "the sound did not go back: " << f.server.PlayingSink();
    EXPECT_TRUE(testing_support::PollFor(
        [&] { return f.harness.SpeechLog().find("Switched to Lost_A") != std::string::npos; }, 10000))
        << f.harness.SpeechLog();
    EXPECT_TRUE(testing_support::PollFor([&] { return player->PositionSeconds() >= returnedAt + 2; }, 15000))
        << "no sound on the device that came back: the position stays at " << player->PositionSeconds();
    EXPECT_EQ(Count(f.harness.SpeechLog(), kStandInNotice), 1u) << f.harness.SpeechLog();
    EXPECT_TRUE(player->Close());
    EXPECT_EQ(f.harness.IniValue(L"Playback", L"DeviceName", L"<none>"), L"Lost_A");
}

// Paused while the default device stands in for the headset: nothing else
// moves, yet the headset's return is said while the player stays paused, and
// the sound resumes on it.
TEST_F(HeadsetAway, ItsReturnIsSaidWhilePausedOnTheDefault) {
    ASSERT_TRUE(player->Command(CMD_PAUSE));
    // Past the second after which the engine lets a silent output go.
    Sleep(1500);
    const int held = player->PositionSeconds();
    ASSERT_TRUE(f.server.AddSink("lost_a", "Lost_A"));
    EXPECT_TRUE(testing_support::PollFor(
        [&] { return f.harness.SpeechLog().find("Switched to Lost_A") != std::string::npos; }, 10000))
        << "the return was not said while paused: " << f.harness.SpeechLog();
    EXPECT_EQ(player->PositionSeconds(), held) << "the position moved while paused";

    ASSERT_TRUE(player->Command(CMD_PLAY));
    EXPECT_TRUE(testing_support::PollFor([&] { return f.server.PlayingSink() == "lost_a"; }, 10000))
        << "the sound did not resume on the device that came back: " << f.server.PlayingSink();
    EXPECT_TRUE(testing_support::PollFor([&] { return player->PositionSeconds() >= held + 2; }, 15000))
        << "no sound after resuming: the position stays at " << player->PositionSeconds();
    EXPECT_EQ(Count(f.harness.SpeechLog(), kStandInNotice), 1u) << f.harness.SpeechLog();
    EXPECT_TRUE(player->Close());
}

}  // namespace
