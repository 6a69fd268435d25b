// The engine at work: devices, playback to the no-sound device, syncs, the
// DSP/effect/tap chain, stream procedures, the tempo stage and handle safety.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bass.h"
#include "bass_fx.h"
#include "platform/bass/engine.h"
#include "platform/bass/mixer.h"
#include "tests/platform_bass/bass_test_util.h"
#include "tests/support/test_paths.h"

using namespace bass_test;

namespace {

// Waits up to `ms` for a condition, polling.
template <typename F> bool WaitFor(F cond, int ms) {
    // Time is counted in steps of 10 ms and not measured, so a late Sleep makes the real wait
    // longer than `ms`, never shorter. With 3000 the condition is tried up to 300 times here. It
    // runs on the calling thread, so whatever an engine thread writes for it has to be atomic or
    // read through an engine call.
    for (int t = 0; t < ms; t += 10) {
        if (cond()) return true;
        Sleep(10);
    }
    // One more look after the last sleep, so that a condition met during it still counts. With
    // `ms` at 0 this is the only check.
    return cond();
}

std::wstring WriteTone(testing_support::TempDir& dir, const wchar_t* name, double seconds) {
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, seconds));
    std::wstring path = dir.file(name);
    WriteFile(path, BuildWav(p));
    return path;
}

// Written by the callback on an engine thread and read by the test thread, hence the atomics.
struct SyncLog {
    std::atomic<int> count{0};
    std::atomic<DWORD> thread{0};
};
void CALLBACK CountSync(HSYNC, DWORD, DWORD, void* user) {
    auto* log = static_cast<SyncLog*>(user);
    // The thread is stored before the count goes up, so a test that has seen the count also reads
    // the thread that raised it.
    log->thread = GetCurrentThreadId();
    ++log->count;
}

TEST(Devices, ListAndInitLifecycle) {
    BASS_DEVICEINFO info{};
    ASSERT_TRUE(BASS_GetDeviceInfo(0, &info));
    EXPECT_STREQ(info.name, "No sound");
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_ENABLED);
    // Counts up to the first index without a device, which leaves `n` one past the last device.
    // The failed call that ends the loop is also the one whose error code is checked next.
    DWORD n = 1;
    while (BASS_GetDeviceInfo(n, &info)) ++n;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);

    // The default device plays even without an endpoint behind it.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    // A second init while the first still stands is refused and leaves the first in force, as the
    // INIT flag read below shows.
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
    ASSERT_TRUE(BASS_GetDeviceInfo(1, &info));
    EXPECT_TRUE(info.flags & BASS_DEVICE_INIT);
    EXPECT_TRUE(BASS_Free());
    // The device is already gone, so there is nothing left to free, and the error is the one for a
    // missing init.
    EXPECT_FALSE(BASS_Free());
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
    // `n` is the first index without a device, so `n` + 5 is well outside the list: with devices 0
    // and 1, this asks for device 7.
    EXPECT_FALSE(BASS_Init(int(n) + 5, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

// Add-ons: those whose formats the engine decodes itself load by name, the
// file there or not (the player lists them as loaded); any other missing file
// fails to open, and any other file is refused as the vendor refuses a DLL
// that is no plug-in.
TEST(Devices, PluginLoadAndConfigTexts) {
    testing_support::TempDir dir;
    // The same name comes back below with a file behind it. Here it fails as FILEOPEN, there as
    // FILEFORM, so the two reasons for a refusal stay apart.
    const std::wstring missing = dir.file(L"bassmix.dll");
    EXPECT_EQ(BASS_PluginLoad(missing.c_str(), BASS_UNICODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEOPEN);
    for (const wchar_t* builtIn : {L"bassflac.dll", L"bassopus.dll", L"basswma.dll", L"basswv.dll", L"bassape.dll",
                                   L"bassalac.dll", L"bassmidi.dll", L"bassdsd.dll", L"bass_aac.dll"}) {
        // The path points into the empty temporary directory. Only the name at its end can make
        // this load succeed.
        const HPLUGIN p = BASS_PluginLoad(dir.file(builtIn).c_str(), BASS_UNICODE);
        EXPECT_NE(p, 0u) << "missing " << testing::PrintToString(std::wstring(builtIn));
        EXPECT_TRUE(BASS_PluginFree(p));
    }
    // The test's own executable serves as the file behind every name below: a real Windows module,
    // but no plug-in. With the same content each time, the name alone decides the outcome.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    struct Case {
        const wchar_t* name;
        bool provided;
    };
    // One name is in capitals, so the match has to ignore case.
    const Case cases[] = {{L"bassflac.dll", true}, {L"BASSOPUS.DLL", true}, {L"bassmidi.dll", true},
                          {L"bass_aac.dll", true}, {L"basswma.dll", true}, {L"bassdsd.dll", true},
                          {L"bassmix.dll", false}, {L"basscd.dll", false}, {L"basshls.dll", false},
                          {L"other.dll", false}};
    for (const Case& c : cases) {
        const std::wstring path = dir.file(c.name);
        ASSERT_TRUE(CopyFileW(self, path.c_str(), FALSE));
        HPLUGIN p = BASS_PluginLoad(path.c_str(), BASS_UNICODE);
        if (c.provided) {
            EXPECT_NE(p, 0u);
            EXPECT_TRUE(BASS_PluginFree(p));
            // A plug-in handle is used up by its first free, and a second one has to fail.
            EXPECT_FALSE(BASS_PluginFree(p));
        } else {
            EXPECT_EQ(p, 0u);
            EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
        }
    }
    ASSERT_TRUE(BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, "Agent/1.0"));
    // Reads the text back from the engine's side, which shows that the option was stored and not
    // merely accepted.
    EXPECT_EQ(bass_standin::ConfigText(BASS_CONFIG_NET_AGENT), "Agent/1.0");
    EXPECT_TRUE(BASS_SetConfig(BASS_CONFIG_NET_TIMEOUT, 30000));
    EXPECT_EQ(bass_standin::ConfigValue(BASS_CONFIG_NET_TIMEOUT), 30000u);
    // An option number the engine does not know is refused with an error, so a caller learns that
    // the setting has no effect.
    EXPECT_FALSE(BASS_SetConfig(0x7FFF0000, 1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

TEST(Syncs, EndFiresOnceAtNaturalEndOnTheEngineThreadNeverOnStopOrFree) {
    testing_support::TempDir dir;
    Engine engine;
    ASSERT_TRUE(engine.ok);
    const std::wstring path = WriteTone(dir, L"short.wav", 0.2);

    SyncLog natural, stopped, freed;
    HSTREAM a = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(a, 0u);
    // Both syncs count into the same log. The first end therefore brings it to 2, one from each,
    // and the end after the replay to 3, since only the standing sync is left by then.
    HSYNC oneTime = BASS_ChannelSetSync(a, BASS_SYNC_END | BASS_SYNC_ONETIME, 0, CountSync, &natural);
    ASSERT_NE(oneTime, 0u);
    ASSERT_TRUE(BASS_ChannelSetSync(a, BASS_SYNC_END, 0, CountSync, &natural));
    ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
    EXPECT_EQ(BASS_ChannelIsActive(a), DWORD(BASS_ACTIVE_PLAYING));
    ASSERT_TRUE(WaitFor([&] { return natural.count >= 2; }, 3000));
    // Leaves time for a wrong extra call to arrive. Without the pause the check for exactly 2
    // could pass before a third one came in.
    Sleep(300);
    EXPECT_EQ(natural.count, 2);                       // each sync once
    EXPECT_NE(natural.thread, GetCurrentThreadId());
    EXPECT_EQ(BASS_ChannelIsActive(a), DWORD(BASS_ACTIVE_STOPPED));
    // After a natural end the position rests exactly on the length, not on the last block's start
    // or back at zero.
    EXPECT_EQ(BASS_ChannelGetPosition(a, BASS_POS_BYTE), BASS_ChannelGetLength(a, BASS_POS_BYTE));
    EXPECT_FALSE(BASS_ChannelRemoveSync(a, oneTime));  // a one-time sync is gone after it fired
    // Played out, then played again: it starts over and ends once more.
    ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
    // The tone lasts 0.2 s. A stream still standing at its end would read 0.2 here, so anything
    // under 0.1 means that it began again.
    EXPECT_LT(BASS_ChannelBytes2Seconds(a, BASS_ChannelGetPosition(a, BASS_POS_BYTE)), 0.1);
    EXPECT_TRUE(WaitFor([&] { return natural.count == 3; }, 3000));

    HSTREAM b = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    HSTREAM c = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    BASS_ChannelSetSync(b, BASS_SYNC_END, 0, CountSync, &stopped);
    BASS_ChannelSetSync(c, BASS_SYNC_END, 0, CountSync, &freed);
    BASS_ChannelPlay(b, FALSE);
    BASS_ChannelPlay(c, FALSE);
    // Long enough for both streams to be running, yet well short of the 0.2 s after which they
    // would end by themselves.
    Sleep(60);
    EXPECT_TRUE(BASS_ChannelStop(b));
    EXPECT_TRUE(BASS_StreamFree(c));
    // Three times the tone's length: had the stop or the free let an end through, it would have
    // shown by now.
    Sleep(600);
    EXPECT_EQ(stopped.count, 0);
    EXPECT_EQ(freed.count, 0);
    EXPECT_EQ(BASS_ChannelIsActive(b), DWORD(BASS_ACTIVE_STOPPED));
    // Stopping keeps what was not heard: playing again reaches the end.
    BASS_ChannelPlay(b, FALSE);
    // The sync on `b` outlived the stop and fires at the real end, so the count goes from 0 to 1.
    EXPECT_TRUE(WaitFor([&] { return stopped.count == 1; }, 3000));
}

TEST(Playback, PositionAdvancesAndAFlushedSeekIsImmediate) {
    Engine engine;
    HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    Sleep(400);
    // The bounds are wide on purpose. After 400 ms the position depends on when the output started
    // and how the machine schedules the threads, so only clear progress at a plausible pace is
    // asked for.
    double pos = BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE));
    EXPECT_GT(pos, 0.1);
    EXPECT_LT(pos, 1.2);
    ASSERT_TRUE(BASS_ChannelSetPosition(h, BASS_ChannelSeconds2Bytes(h, 2.0), BASS_POS_BYTE | BASS_POS_FLUSH));
    // Read straight after the seek with no wait between. A position that still reflected audio
    // queued before the seek would be near 0.4 and fail.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(h, BASS_ChannelGetPosition(h, BASS_POS_BYTE)), 2.0, 0.05);
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_PAUSED));
    // Taken after the pause, then compared for equality 200 ms later: a paused stream may not
    // creep on by even one block.
    const QWORD paused = BASS_ChannelGetPosition(h, BASS_POS_BYTE);
    Sleep(200);
    EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), paused);
    // A decoding channel is pulled by its owner through BASS_ChannelGetData and has no output of
    // its own, so playing it is refused with its own error code.
    EXPECT_FALSE(BASS_ChannelPlay(BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0,
                                                        BASS_UNICODE | BASS_STREAM_DECODE), FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

// BASS_ATTRIB_FREQ resamples: at twice the rate the time line runs twice as fast.
TEST(Playback, DoubleFrequencyPlaysTwiceAsFast) {
    Engine engine;
    HSTREAM normal = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    HSTREAM fast = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    // 88200 is twice the tone's 44100 Hz, so each second of output uses up two seconds of the
    // file.
    ASSERT_TRUE(BASS_ChannelSetAttribute(fast, BASS_ATTRIB_FREQ, 88200.0f));
    BASS_ChannelPlay(normal, FALSE);
    BASS_ChannelPlay(fast, FALSE);
    Sleep(600);
    const double a = BASS_ChannelBytes2Seconds(normal, BASS_ChannelGetPosition(normal, BASS_POS_BYTE));
    const double b = BASS_ChannelBytes2Seconds(fast, BASS_ChannelGetPosition(fast, BASS_POS_BYTE));
    // Keeps the ratio below from being formed out of start-up values, where a few milliseconds
    // between the two starts would dominate. With 0.5 s and 1.0 s played the ratio is 2.0, and the
    // tolerance covers the remaining offset.
    ASSERT_GT(a, 0.2);
    EXPECT_NEAR(b / a, 2.0, 0.25);
}

// What reaches the device: a mono stream on both channels, scaled by its volume.
struct MixCapture {
    // The observer fills this while the test thread is busy elsewhere, so both sides take the lock
    // before they touch the other fields.
    std::mutex lock;
    std::vector<float> frames;   // stereo
    int rate = 0, channels = 0;
};
// `length` is in bytes and a float sample has 4, so a request for 4096 bytes gets 1024 samples. It
// fills each request whole and never raises the end flag, so the stream runs until it is stopped
// or freed.
DWORD CALLBACK Quarter(HSTREAM, void* buffer, DWORD length, void*) {
    float* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) f[i] = 0.25f;
    return length;
}
TEST(Playback, TheDeviceGetsTheMixScaledByVolume) {
    Engine engine;
    MixCapture cap;
    // The lambda captures nothing, so that it can be passed as a plain function pointer; `cap`
    // reaches it through the user pointer instead.
    bass_standin::SetMixObserver(
        [](const float* f, int frames, int chans, int rate, void* user) {
            auto* c = static_cast<MixCapture*>(user);
            std::lock_guard<std::mutex> g(c->lock);
            c->rate = rate;
            c->channels = chans;
            // The size is looked at before the block is added, so the vector can pass 200000 by up
            // to one block and then stops growing. That is room for about 2.3 s of stereo at 44100
            // Hz.
            if (c->frames.size() < 200000) c->frames.insert(c->frames.end(), f, f + frames * chans);
        },
        &cap);
    // Mono at half the device's rate, so the test goes through the resampler and the spread to two
    // channels. A constant signal is used because interpolating between equal values gives the
    // same value again.
    HSTREAM h = BASS_StreamCreate(22050, 1, BASS_SAMPLE_FLOAT, Quarter, nullptr);
    BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.5f);
    BASS_ChannelPlay(h, FALSE);
    Sleep(300);
    // The observer comes out before `cap` is read and before this function ends, since `cap` is a
    // local that the callback writes to.
    bass_standin::SetMixObserver(nullptr, nullptr);
    BASS_StreamFree(h);
    std::lock_guard<std::mutex> g(cap.lock);
    ASSERT_EQ(cap.channels, 2);
    EXPECT_EQ(cap.rate, 44100);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < cap.frames.size(); i += 2) {
        // The mix is plain silence as long as the stream has not started, and those frames say
        // nothing about the volume.
        if (cap.frames[i] == 0.0f) continue;
        ++loud;
        // 0.25 from the procedure times the volume of 0.5 gives 0.125, the same in both channels.
        ASSERT_NEAR(cap.frames[i], 0.125f, 1e-5) << i;
        ASSERT_EQ(cap.frames[i], cap.frames[i + 1]) << i;
    }
    // 4410 frames are 0.1 s at 44100 Hz. Without this lower bound an entirely silent capture would
    // pass, because the loop skips zeros.
    EXPECT_GT(loud, 4410u);   // a good part of the 0.3 s was heard
}

// A stereo ramp: frame n holds (n + 1) / 100000 in both channels, for
// kRampFrames frames, then the end.
constexpr int kRampFrames = 8820;
// `user` holds the number of frames given so far and carries the ramp across calls. The first
// frame is 0.00001 and not 0, so it can be told from silence. Each later frame differs from its
// neighbours, so a lost or doubled one shows.
DWORD CALLBACK Ramp(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* next = static_cast<int*>(user);
    float* out = static_cast<float*>(buffer);
    // A frame is two floats, thus 8 bytes.
    const int frames = int(length / 8);
    int n = 0;
    for (; n < frames && *next < kRampFrames; ++n, ++*next) out[2 * n] = out[2 * n + 1] = float(*next + 1) / 100000.0f;
    // The last data and the end flag go out in the same return value. Asked for 3000 frames at a
    // time, the calls give 3000, 3000 and then 2820 frames, or 22560 bytes, with the flag added.
    return DWORD(n * 8) | (*next >= kRampFrames ? BASS_STREAMPROC_END : 0);
}

TEST(Idle, TheOutputIsLetGoWithNothingPlayingAndAStreamThenStartsWhole) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    // Nothing plays: the output goes after a moment, unless told to stay.
    ASSERT_TRUE(WaitFor([] { return bass_standin::MixerOutputIdle(); }, 3000));
    // Set with nothing playing, so the output that comes back can be due to this option alone.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 1));
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_DEV_NONSTOP), 1u);
    ASSERT_TRUE(WaitFor([] { return !bass_standin::MixerOutputIdle(); }, 3000)) << "no output with NONSTOP";
    // The release happens only after a delay, so one look right after the output opened would
    // prove nothing.
    Sleep(1500);
    EXPECT_FALSE(bass_standin::MixerOutputIdle()) << "NONSTOP let the output go";
    // Clearing the option with still nothing playing must let the output go again. The parts below
    // need this idle state to start from.
    ASSERT_TRUE(BASS_SetConfig(BASS_CONFIG_DEV_NONSTOP, 0));
    ASSERT_TRUE(WaitFor([] { return bass_standin::MixerOutputIdle(); }, 3000));

    // A paused stream is nothing playing too; played again, it is mixed.
    int pausedNext = 0;
    HSTREAM paused = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ramp, &pausedNext);
    ASSERT_TRUE(BASS_ChannelPlay(paused, FALSE));
    ASSERT_TRUE(WaitFor([] { return !bass_standin::MixerOutputIdle(); }, 1000));
    ASSERT_TRUE(BASS_ChannelPause(paused));
    EXPECT_TRUE(WaitFor([] { return bass_standin::MixerOutputIdle(); }, 3000)) << "a paused stream kept the output";
    BASS_StreamFree(paused);

    // The first frame of a stream started on an idle output is the first
    // frame the new output gets, and none after it is lost.
    MixCapture cap;
    // Installed while the output is idle, so that nothing the new output gets can slip by
    // unrecorded.
    bass_standin::SetMixObserver(
        [](const float* f, int frames, int chans, int, void* user) {
            auto* c = static_cast<MixCapture*>(user);
            std::lock_guard<std::mutex> g(c->lock);
            c->channels = chans;
            if (c->frames.size() < 400000) c->frames.insert(c->frames.end(), f, f + frames * chans);
        },
        &cap);
    // A fresh counter, apart from the paused stream's, so the ramp starts at its first value
    // again.
    int next = 0;
    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ramp, &next);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED; }, 3000));
    // Waits for the release before the observer is removed, so the silence after the ramp is
    // captured as well and can be checked.
    EXPECT_TRUE(WaitFor([] { return bass_standin::MixerOutputIdle(); }, 3000)) << "the output stayed after the end";
    bass_standin::SetMixObserver(nullptr, nullptr);
    BASS_StreamFree(h);
    std::lock_guard<std::mutex> g(cap.lock);
    ASSERT_EQ(cap.channels, 2);
    ASSERT_GE(cap.frames.size(), size_t(2 * kRampFrames));
    // Nothing but the ramp and the silence after it.
    EXPECT_FLOAT_EQ(cap.frames[0], 1.0f / 100000.0f) << "the start was not the first frame the output got";
    // (The resampler holds a stream's very last frame back as the left end
    // of an interpolation that never comes: it is not mixed.)
    for (int n = 0; n + 1 < kRampFrames; ++n) {
        // Every frame is compared with its own index. One dropped frame would shift all later
        // values by 0.00001, far more than this comparison allows, and the test would stop at the
        // very place of the loss.
        ASSERT_FLOAT_EQ(cap.frames[size_t(2 * n)], float(n + 1) / 100000.0f) << n;
        ASSERT_EQ(cap.frames[size_t(2 * n)], cap.frames[size_t(2 * n + 1)]) << n;
    }
    // Starts at frame 8820, while the loop above ends with 8818. Frame 8819, the one the resampler
    // holds back, is left unchecked by both.
    for (size_t i = size_t(2 * kRampFrames); i < cap.frames.size(); ++i) ASSERT_EQ(cap.frames[i], 0.0f) << i;
}

TEST(Attributes, FrequencyVolumeBufferAndReadOnlyOnes) {
    Engine engine;
    HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"tone.mp3").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    float v = 0;
    // 66150 is one and a half times the file's rate. It is far enough from 44100 for the attribute
    // and the stream's own rate, read below, not to be confused.
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 66150.0f));
    ASSERT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_FREQ, &v));
    EXPECT_FLOAT_EQ(v, 66150.0f);
    BASS_CHANNELINFO info{};
    BASS_ChannelGetInfo(h, &info);
    EXPECT_EQ(info.freq, 44100u);          // the stream's own rate stays
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_VOL, 0.25f));
    BASS_ChannelGetAttribute(h, BASS_ATTRIB_VOL, &v);
    EXPECT_FLOAT_EQ(v, 0.25f);
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_BUFFER, 1.0f));
    BASS_ChannelGetAttribute(h, BASS_ATTRIB_BUFFER, &v);
    EXPECT_FLOAT_EQ(v, 1.0f);
    EXPECT_TRUE(BASS_ChannelGetAttribute(h, BASS_ATTRIB_VBR, &v));
    EXPECT_EQ(v, 0.0f);                    // lame -b 128 is constant
    // The bitrate can be read but not set, and the error names the attribute itself as the
    // problem.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_BITRATE, 5));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
    // Here the attribute can be set and only the value is out of range, hence ILLPARAM and not
    // ILLTYPE.
    EXPECT_FALSE(BASS_ChannelSetAttribute(h, BASS_ATTRIB_FREQ, 5));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

// ---- The chain ----

std::mutex gOrderLock;
// Every callback of a chain adds a letter, so the text is the order in which they ran. Nothing
// clears it between tests, so the test that compares the whole text has to be the first in the
// process to use these callbacks.
std::string gOrder;
// -1 stands for nothing seen yet: the values expected later are positive.
float gSeenByTap = -1, gSeenByGain = -1;
DWORD gDspThread = 0;

// `user` is no pointer here but the letter itself, packed into one, and must not be dereferenced.
// A halves the block and G notes its first sample, then mutes it; other letters leave the audio
// alone and only record their turn.
void CALLBACK Mark(HDSP, DWORD, void* buffer, DWORD length, void* user) {
    std::lock_guard<std::mutex> g(gOrderLock);
    const char letter = char(reinterpret_cast<intptr_t>(user));
    gOrder += letter;
    gDspThread = GetCurrentThreadId();
    float* f = static_cast<float*>(buffer);
    if (letter == 'A')
        for (DWORD i = 0; i < length / 4; ++i) f[i] *= 0.5f;
    if (letter == 'G') {
        gSeenByGain = f[0];
        for (DWORD i = 0; i < length / 4; ++i) f[i] = 0;   // muted gain stage
    }
}
// Takes itself out of the chain during its own call, so it should be seen once and then no more.
void CALLBACK RemoveSelf(HDSP dsp, DWORD channel, void*, DWORD, void*) {
    {
        // The inner scope drops the lock before the engine is called. Holding it across
        // BASS_ChannelRemoveDSP could block a callback on another thread that wants it.
        std::lock_guard<std::mutex> g(gOrderLock);
        gOrder += 'S';
    }
    // Runs inside the very callback it removes. The removal cannot wait for that call to finish
    // here, as one from another thread does, or it would wait for itself.
    BASS_ChannelRemoveDSP(channel, dsp);
}

// Stands in the chain as an encoder would. It only reads the audio, and the first sample it sees
// tells which stages ran before it.
class RecordingTap : public bass_standin::StreamTap {
public:
    void write(const float* f, int, int, int) override {
        std::lock_guard<std::mutex> g(gOrderLock);
        gOrder += 'T';
        gSeenByTap = f[0];
    }
    void channelFreed() override { freed = true; }
    // Still read after the stream is gone. The test can do so because it keeps its own shared
    // pointer to the tap.
    std::atomic<bool> freed{false};
};

DWORD CALLBACK Ones(HSTREAM, void* buffer, DWORD length, void*) {
    float* f = static_cast<float*>(buffer);
    for (DWORD i = 0; i < length / 4; ++i) f[i] = 1.0f;
    return length;
}

TEST(Chain, PriorityOrderTapBeforeGainAndSelfRemoval) {
    Engine engine;
    // A decoding stream runs its chain inside BASS_ChannelGetData on this thread, so the order is
    // settled when the call returns and no waiting is needed.
    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Ones, nullptr);
    ASSERT_NE(h, 0u);
    auto tap = std::make_shared<RecordingTap>();
    // The stages are added out of order on purpose. Higher priorities run first and equal ones in
    // the order they were added: B at 5, S at 3, then A, the tap and C at 0, and G last although
    // it was added first.
    ASSERT_NE(BASS_ChannelSetDSP(h, Mark, reinterpret_cast<void*>('G'), -2000000000), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(h, Mark, reinterpret_cast<void*>('A'), 0), 0u);
    ASSERT_NE(bass_standin::AddStreamTap(h, tap, 0), 0u);   // the encoder's default place
    ASSERT_NE(BASS_ChannelSetDSP(h, Mark, reinterpret_cast<void*>('B'), 5), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(h, RemoveSelf, nullptr, 3), 0u);
    ASSERT_NE(BASS_ChannelSetDSP(h, Mark, reinterpret_cast<void*>('C'), 0), 0u);
    // An unknown effect type gives no handle and must leave no stage behind, which the order
    // checked below would reveal.
    EXPECT_EQ(BASS_ChannelSetFX(h, 0x7FFF1234, 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);

    // 512 floats are the 2048 bytes asked for below, or 256 stereo frames.
    std::vector<float> out(512);
    ASSERT_EQ(BASS_ChannelGetData(h, out.data(), 2048), 2048u);
    ASSERT_EQ(BASS_ChannelGetData(h, out.data(), 2048), 2048u);
    // The text is written in two halves, one for each read. S is in the first only, and its
    // removal neither skipped nor repeated any other stage.
    EXPECT_EQ(gOrder, "BSATCG" "BATCG");
    // The source gives 1.0 and A halves it, so the tap reads 0.5. G reads the same value before it
    // clears the block, which is why the caller's buffer holds 0.
    EXPECT_FLOAT_EQ(gSeenByTap, 0.5f);      // after the effects, before the gain
    EXPECT_FLOAT_EQ(gSeenByGain, 0.5f);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_TRUE(BASS_StreamFree(h));
    EXPECT_TRUE(tap->freed);
}

void CALLBACK SlowDsp(HDSP, DWORD, void*, DWORD, void* user) {
    auto* state = static_cast<std::atomic<int>*>(user);
    // Only the first call is slow. Later blocks return at once, so the state moves from 0 to 1 to
    // 2 and stays there.
    if (state->load() != 0) return;
    *state = 1;      // in flight
    Sleep(200);
    *state = 2;      // finished
}

TEST(Chain, RemovalFromAnotherThreadWaitsForTheCallbackInFlight) {
    Engine engine;
    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
    std::atomic<int> state{0};
    HDSP dsp = BASS_ChannelSetDSP(h, SlowDsp, &state, 0);
    // The lower priority places it after the slow callback. It records the thread the chain runs
    // on.
    HDSP mark = BASS_ChannelSetDSP(h, Mark, reinterpret_cast<void*>('P'), -1);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    ASSERT_TRUE(WaitFor([&] { return state.load() == 1; }, 2000));
    // Called while the callback is in its 200 ms sleep. A removal that returned at once would
    // leave the state at 1; reading 2 right after it shows that it waited. Callers rely on this to
    // release what `user` points to once the call is back.
    EXPECT_TRUE(BASS_ChannelRemoveDSP(h, dsp));
    EXPECT_EQ(state.load(), 2);
    EXPECT_FALSE(BASS_ChannelRemoveDSP(h, dsp));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Removed before `gDspThread` is read, so no callback is writing to it at that moment.
    EXPECT_TRUE(BASS_ChannelRemoveDSP(h, mark));
    EXPECT_NE(gDspThread, GetCurrentThreadId());     // playing streams run on the mixing thread
    EXPECT_TRUE(BASS_StreamFree(h));
}

// ---- Stream procedures: both ways of ending ----

struct ProcState { int framesLeft; bool fullLengthEnd; };
DWORD CALLBACK Finite(HSTREAM, void* buffer, DWORD length, void* user) {
    auto* st = static_cast<ProcState*>(user);
    float* f = static_cast<float*>(buffer);
    const int want = int(length / 8);
    // With 10000 frames and requests of 2048, four calls are filled whole and the fifth finds 1808
    // left.
    const int n = std::min(want, st->framesLeft);
    for (int i = 0; i < n * 2; ++i) f[i] = 0.25f;
    st->framesLeft -= n;
    if (st->framesLeft > 0) return DWORD(n) * 8;
    if (st->fullLengthEnd) {
        // The rest of the block has to be cleared because the whole length is returned as valid
        // audio. In the example above that is 240 silent frames after the last 1808.
        std::memset(f + n * 2, 0, size_t(want - n) * 8);
        return length | BASS_STREAMPROC_END;
    }
    // The bare end flag is returned only once nothing is left: the call that delivers the last
    // frames still reports them as ordinary data, and the next one ends the stream.
    return n > 0 ? DWORD(n) * 8 : BASS_STREAMPROC_END;
}

TEST(StreamProc, BothEndFormsEndTheStream) {
    Engine engine;
    for (bool full : {true, false}) {
        ProcState decodeState{10000, full};
        HSTREAM d = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Finite, &decodeState);
        std::vector<float> buf(4096);
        DWORD total = 0, r;
        while ((r = BASS_ChannelGetData(d, buf.data(), DWORD(buf.size() * 4))) != DWORD(-1)) total += r;
        // -1 is the return for any failure, so the code is what tells an orderly end from an
        // error.
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
        // The padded form may deliver more than the 10000 real frames because its silence counts
        // as data. The other form has to deliver exactly these frames.
        if (full) EXPECT_GE(total, 10000u * 8);
        else EXPECT_EQ(total, 10000u * 8);
        BASS_StreamFree(d);

        // 4410 frames are 0.1 s, after which the end sync must fire for either form.
        ProcState playState{4410, full};
        SyncLog log;
        HSTREAM p = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Finite, &playState);
        BASS_ChannelSetSync(p, BASS_SYNC_END, 0, CountSync, &log);
        BASS_ChannelPlay(p, FALSE);
        EXPECT_TRUE(WaitFor([&] { return log.count == 1; }, 3000)) << (full ? "full" : "empty");
        EXPECT_EQ(BASS_ChannelIsActive(p), DWORD(BASS_ACTIVE_STOPPED));
        // A stream fed by a procedure cannot know its length beforehand, and does not claim one
        // after the end either.
        EXPECT_EQ(BASS_ChannelGetLength(p, BASS_POS_BYTE), QWORD(-1));
        BASS_StreamFree(p);
    }
}

// ---- Tempo stage ----

TEST(Tempo, LengthPositionTagsAndFreeSource) {
    Engine engine;
    HSTREAM src = BASS_StreamCreateFile(FALSE, Fixture(L"tone.ogg").c_str(), 0, 0,
                                        BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(src, 0u);
    // The source here is an ordinary playing stream. The tempo stage pulls from its source, so it
    // takes only decoding channels.
    EXPECT_EQ(BASS_FX_TempoCreate(BASS_StreamCreateFile(FALSE, Fixture(L"tone.ogg").c_str(), 0, 0, BASS_UNICODE), 0), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
    HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    ASSERT_NE(t, 0u);
    // The length stays that of the source and not of the stretched output, as do the positions
    // below. A seek bar thus needs no change when the tempo does.
    EXPECT_EQ(BASS_ChannelGetLength(t, BASS_POS_BYTE), BASS_ChannelGetLength(src, BASS_POS_BYTE));
    EXPECT_EQ(SplitList(BASS_ChannelGetTags(t, BASS_TAG_OGG)), SplitList(BASS_ChannelGetTags(src, BASS_TAG_OGG)));
    float a = 0, b = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(t, BASS_ATTRIB_BITRATE, &a));
    BASS_ChannelGetAttribute(src, BASS_ATTRIB_BITRATE, &b);
    EXPECT_FLOAT_EQ(a, b);
    EXPECT_EQ(BASS_FX_TempoGetSource(t), src);

    // Double speed: half as many frames, the time line still runs to the end.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 100.0f));
    // A pitch shift leaves the duration as it is, so it does not enter into the frame count
    // expected below.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, 3.0f));
    // The loop relies on the option numbers following one another without a gap. The filter length
    // gets a real length of 32, while 1 does for the others.
    for (DWORD opt = BASS_ATTRIB_TEMPO_OPTION_USE_AA_FILTER; opt <= BASS_ATTRIB_TEMPO_OPTION_PREVENT_CLICK; ++opt)
        EXPECT_TRUE(BASS_ChannelSetAttribute(t, opt, opt == BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH ? 32.0f : 1.0f)) << opt;
    std::vector<float> buf(8192);
    QWORD frames = 0;
    DWORD r;
    while ((r = BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4))) != DWORD(-1)) frames += r / 8;
    // The file has 132300 frames, 3 s at 44100 Hz. At +100% tempo about 66150 come out, and the 3%
    // tolerance of 3969 frames leaves room for what the stretcher adds or keeps at the ends.
    EXPECT_NEAR(double(frames), 132300 / 2.0, 132300 * 0.03);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 3.0, 0.05);

    ASSERT_TRUE(BASS_ChannelSetPosition(t, BASS_ChannelSeconds2Bytes(t, 1.5), BASS_POS_BYTE | BASS_POS_FLUSH));
    // Much tighter than the check before it: right after a seek the stretcher holds no audio that
    // could blur the position.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 1.5, 0.001);
    ASSERT_GT(BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4)), 0u);
    EXPECT_GT(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 1.5);

    EXPECT_TRUE(BASS_StreamFree(t));
    BASS_CHANNELINFO info{};
    EXPECT_FALSE(BASS_ChannelGetInfo(src, &info));     // freed with it
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
}

// At neutral settings the stage hands the source's samples on as they are;
// a change of tempo takes it through SoundTouch from where it stands, a
// return to neutral keeps it there until the next seek, and the time line
// stays the source's throughout.
TEST(Tempo, NeutralSettingsPassTheSourceThroughUntilTheyChange) {
    Engine engine;
    const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    // Reads up to `frames` stereo float frames, over several calls if one gives less. The vector
    // is cut to what really came, so its size tells the caller whether the stream ended early.
    auto read = [](DWORD h, size_t frames) {
        std::vector<float> out(frames * 2);
        size_t got = 0;
        while (got < frames) {
            const DWORD r = BASS_ChannelGetData(h, out.data() + got * 2, DWORD((frames - got) * 8) | BASS_DATA_FLOAT);
            if (r == DWORD(-1) || r == 0) break;
            got += r / 8;
        }
        out.resize(got * 2);
        return out;
    };
    HSTREAM plain = BASS_StreamCreateFile(FALSE, Fixture(L"tone.flac").c_str(), 0, 0, flags);
    // The reference for all comparisons below: the whole file decoded once without a tempo stage.
    const std::vector<float> source = read(plain, 132300);
    ASSERT_EQ(source.size(), size_t(132300) * 2);
    BASS_StreamFree(plain);

    HSTREAM src = BASS_StreamCreateFile(FALSE, Fixture(L"tone.flac").c_str(), 0, 0, flags);
    HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(t, 0u);
    // What the player sets at every open: neutral values, options besides.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_AA_FILTER_LENGTH, 32.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 0.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, 0.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_FREQ, 44100.0f));
    const std::vector<float> first = read(t, 44100);
    ASSERT_EQ(first.size(), size_t(44100) * 2);
    // Exact equality and not closeness. Even a stretcher set to no change would alter or delay
    // samples, so this shows that none was in the way.
    EXPECT_TRUE(std::equal(first.begin(), first.end(), source.begin())) << "not the source's samples";
    EXPECT_EQ(BASS_ChannelGetPosition(t, BASS_POS_BYTE), QWORD(44100) * 8);

    // Faster: half a second of source goes by in about a quarter second.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 100.0f));
    // 11025 frames at double speed use up 22050 frames of the source, which takes the time line
    // from 1.0 s to 1.5 s. The samples themselves are of no interest here.
    read(t, 11025);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 1.5, 0.03);
    // Back to neutral: still through SoundTouch (it holds audio), at the
    // source's pace.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 0.0f));
    const std::vector<float> after = read(t, 22050);
    // Only the amount and the position are checked, as these samples have passed through
    // SoundTouch. 22050 frames at normal pace move the time line from 1.5 s to 2.0 s.
    ASSERT_EQ(after.size(), size_t(22050) * 2);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 2.0, 0.03);

    // A seek: exactly the source again, from there.
    ASSERT_TRUE(BASS_ChannelSetPosition(t, QWORD(66150) * 8, BASS_POS_BYTE | BASS_POS_FLUSH));
    // Asks for the whole file's worth although the seek went to its middle, so the read runs into
    // the end: 66150 frames are left and no more may come.
    const std::vector<float> rest = read(t, 132300);
    ASSERT_EQ(rest.size(), size_t(132300 - 66150) * 2);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), source.begin() + 66150 * 2)) << "not the source's samples";
    float more[64];
    // `sizeof` binds tighter than the bar, so this is a request for 256 bytes with the float flag
    // added.
    EXPECT_EQ(BASS_ChannelGetData(t, more, sizeof more | BASS_DATA_FLOAT), DWORD(-1));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ENDED);
    BASS_StreamFree(t);
}

// A tempo-only change runs the time stretcher alone; a pitch change in the
// middle hands what it holds to SoundTouch: the output keeps going without a
// gap, the whole file is there at the tempo's length, the time line reaches
// the end.
TEST(Tempo, APitchChangeAfterATempoOnlyStartLosesNothing) {
    Engine engine;
    const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    HSTREAM src = BASS_StreamCreateFile(FALSE, Fixture(L"tone.flac").c_str(), 0, 0, flags);
    HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(t, 0u);
    // Fixed stretcher settings in place of automatic ones. They are set before the tempo, and the
    // read-back below checks that the value is kept as given.
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, 82.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_SEEKWINDOW_MS, 28.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_OVERLAP_MS, 8.0f));
    ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f));
    float value = 0;
    ASSERT_TRUE(BASS_ChannelGetAttribute(t, BASS_ATTRIB_TEMPO_OPTION_SEQUENCE_MS, &value));
    EXPECT_FLOAT_EQ(value, 82.0f);
    std::vector<float> out;
    std::vector<float> buf(2 * 1024);
    bool changed = false;
    for (;;) {
        const DWORD r = BASS_ChannelGetData(t, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT);
        if (r == DWORD(-1) || r == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + r / 4);
        // The change comes in the middle of the run, after roughly a third of the 88200 frames
        // expected in all, when the stretcher is sure to hold audio. The read loop simply goes on,
        // so a loss at the switch ends up in `out`.
        if (!changed && out.size() / 2 >= 30000) {
            ASSERT_TRUE(BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, 2.0f));
            changed = true;
        }
    }
    // Guards the test itself: had the stream ended before 30000 frames, the checks below would
    // pass without any pitch change.
    ASSERT_TRUE(changed);
    const size_t frames = out.size() / 2;
    // Tempo +50% turns 132300 frames into 88200. The pitch change must not alter that, and a loss
    // of the held audio beyond 2646 frames would fail.
    EXPECT_NEAR(double(frames), 132300 / 1.5, 132300 * 0.02);
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 3.0, 0.05);
    // The tone is loud throughout: no quiet stretch anywhere but its last
    // few milliseconds.
    size_t quiet = 0, longest = 0;
    // Leaves out 2000 frames, about 45 ms, at either end, where the sound may still build up or
    // fade. The bound is written as a sum because `frames` is unsigned, and a subtraction would
    // wrap on a short result.
    for (size_t f = 2000; f + 2000 < frames; ++f) {
        // Counts consecutive near-silent frames in the left channel and starts over at the first
        // loud one. A tone crosses zero in a few frames at most, so a run of 20 can only be a
        // hole.
        quiet = std::fabs(out[2 * f]) < 0.01f ? quiet + 1 : 0;
        longest = std::max(longest, quiet);
    }
    EXPECT_LT(longest, 20u) << "a gap in the output";
    BASS_StreamFree(t);
}

TEST(Tempo, PlayingTempoStreamEndsAndReportsSourceTime) {
    testing_support::TempDir dir;
    Engine engine;
    HSTREAM src = BASS_StreamCreateFile(FALSE, WriteTone(dir, L"t.wav", 0.6).c_str(), 0, 0,
                                        BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(t, 0u);
    BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, 50.0f);
    SyncLog log;
    BASS_ChannelSetSync(t, BASS_SYNC_END, 0, CountSync, &log);
    ASSERT_TRUE(BASS_ChannelPlay(t, FALSE));
    EXPECT_TRUE(WaitFor([&] { return log.count == 1; }, 4000));
    // At +50% the 0.6 s file plays for about 0.4 s, yet the position at the end reads 0.6, the
    // source's time.
    EXPECT_NEAR(BASS_ChannelBytes2Seconds(t, BASS_ChannelGetPosition(t, BASS_POS_BYTE)), 0.6, 0.05);
}

// ---- Handles ----

TEST(Handles, StaleHandlesFailHarmlesslyAndAreNeverReused) {
    Engine engine;
    HSTREAM h = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    ASSERT_NE(h, 0u);
    // CountSync would write through the null user pointer, so this sync must never fire. It cannot
    // here, as the stream is freed long before its natural end.
    HSYNC sync = BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CountSync, nullptr);
    HDSP dsp = BASS_ChannelSetDSP(h, Mark, nullptr, 0);
    BASS_ChannelPlay(h, FALSE);
    ASSERT_TRUE(BASS_StreamFree(h));
    // BASS_ChannelIsActive has no return value for failure, so a dead handle reads as stopped and
    // only the error code tells it from a stream that has ended. The code must be fetched second,
    // which the order of `&&` ensures.
    EXPECT_TRUE(BASS_ChannelIsActive(h) == BASS_ACTIVE_STOPPED && BASS_ErrorGetCode() == BASS_ERROR_HANDLE);

    float v;
    BASS_CHANNELINFO info;
    char buf[64];
    // Each entry turns its call's own sign of failure, be it zero, -1, null or a negative time,
    // into false, so that one loop can check them all. An entry takes from the shared arguments
    // only what it needs; a new call needs just one more line.
    struct Call { const char* name; bool (*run)(DWORD, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*); } calls[] = {
        {"StreamFree", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_StreamFree(c) != 0; }},
        {"Play", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelPlay(c, FALSE) != 0; }},
        {"Pause", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelPause(c) != 0; }},
        {"Stop", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelStop(c) != 0; }},
        {"GetInfo", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO* i, char*) { return BASS_ChannelGetInfo(c, i) != 0; }},
        {"GetLength", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelGetLength(c, 0) != QWORD(-1); }},
        {"GetPosition", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelGetPosition(c, 0) != QWORD(-1); }},
        {"SetPosition", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelSetPosition(c, 0, 0) != 0; }},
        {"GetData", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char* b) { return BASS_ChannelGetData(c, b, 64) != DWORD(-1); }},
        {"GetAttribute", [](DWORD c, HSYNC, HDSP, float* x, BASS_CHANNELINFO*, char*) { return BASS_ChannelGetAttribute(c, BASS_ATTRIB_VOL, x) != 0; }},
        {"SetAttribute", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelSetAttribute(c, BASS_ATTRIB_VOL, 1) != 0; }},
        {"GetTags", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelGetTags(c, BASS_TAG_OGG) != nullptr; }},
        {"SetSync", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelSetSync(c, BASS_SYNC_END, 0, CountSync, nullptr) != 0; }},
        {"RemoveSync", [](DWORD c, HSYNC s, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelRemoveSync(c, s) != 0; }},
        {"SetDSP", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelSetDSP(c, Mark, nullptr, 0) != 0; }},
        {"RemoveDSP", [](DWORD c, HSYNC, HDSP d, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelRemoveDSP(c, d) != 0; }},
        {"SetFX", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelSetFX(c, BASS_FX_BFX_VOLUME, 0) != 0; }},
        {"FXSetParameters", [](DWORD, HSYNC, HDSP d, float* x, BASS_CHANNELINFO*, char*) { return BASS_FXSetParameters(d, x) != 0; }},
        {"TempoCreate", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_FX_TempoCreate(c, 0) != 0; }},
        {"Bytes2Seconds", [](DWORD c, HSYNC, HDSP, float*, BASS_CHANNELINFO*, char*) { return BASS_ChannelBytes2Seconds(c, 0) >= 0; }},
    };
    for (const Call& call : calls) {
        SetLastError(0);
        // `h` was valid once, and the sync and DSP handles went with it. The second number was
        // never given out. Both kinds must fail alike, and none of the output arguments may be
        // relied on afterwards.
        EXPECT_FALSE(call.run(h, sync, dsp, &v, &info, buf)) << call.name;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE) << call.name;
        EXPECT_FALSE(call.run(0x7FFFFFF0, sync, dsp, &v, &info, buf)) << call.name << " (never issued)";
    }
    HSTREAM next = BASS_StreamCreateFile(FALSE, Fixture(L"tone.wav").c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
    // `dsp` was the newest handle before the free. A larger number now shows that the count goes
    // on and that old numbers are not handed out again, so a stale handle cannot hit a new stream.
    EXPECT_GT(next, dsp);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    BASS_Free();
    // Freeing the device takes its streams along, so the handle is dead without a BASS_StreamFree
    // of its own.
    EXPECT_FALSE(BASS_ChannelPlay(next, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // The device was freed by hand above, so the flag no longer holds.
    engine.ok = false;
}

TEST(Errors, CodesArePerThreadAndSuccessClearsThem) {
    Engine engine;
    BASS_ChannelPlay(0x7FFFFFF1, FALSE);
    ASSERT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    // Differs from BASS_OK, so the check below cannot pass unless the thread really wrote its
    // code.
    int other = -2;
    // The thread is joined in the same statement, so `other` is written before it is read.
    std::thread([&] {
        BASS_DEVICEINFO info;
        BASS_GetDeviceInfo(0, &info);
        other = BASS_ErrorGetCode();
    }).join();
    EXPECT_EQ(other, BASS_OK);
    // The other thread's success must not have wiped the error this thread has yet to fetch.
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    BASS_SetConfig(BASS_CONFIG_BUFFER, 300);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
    EXPECT_EQ(BASS_GetConfig(BASS_CONFIG_BUFFER), 300u);
    // Puts another value back, so that the 300 does not stay behind for the tests that follow.
    BASS_SetConfig(BASS_CONFIG_BUFFER, 500);
}

} // namespace

namespace {

// A short memory WAV every overflow stream reads.
std::string g_tinyWav;
std::atomic<int> g_ends{0};
std::atomic<bool> g_holdSyncThread{false};
void CALLBACK CountEnds(HSYNC, DWORD, DWORD, void*) { ++g_ends; }
// Keeps the sync thread inside one callback until the flag is lowered, so every sync queued
// meanwhile has to wait. The flag must be raised before the end that triggers it, or the callback
// returns at once.
void CALLBACK HoldSyncThread(HSYNC, DWORD, DWORD, void*) {
    while (g_holdSyncThread) Sleep(5);
}

} // namespace

// More end events than the sync queue holds, queued while the sync thread is
// busy: every end sync still fires.
TEST(Syncs, NoEndIsLostWhenTheQueueOverflows) {
    Engine engine;
    WavParts p;
    p.samples = Pcm16Bytes(Tone16(44100, 2, 0.01));
    g_tinyWav = BuildWav(p);
    auto open = [] {
        // A stream opened from memory reads the caller's bytes and keeps no copy of its own, so
        // they have to stay put while any of the streams lives. That is why the WAV is held in a
        // global.
        return BASS_StreamCreateFile(TRUE, g_tinyWav.data(), 0, g_tinyWav.size(), BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    };
    std::vector<float> buf(4096);
    HSTREAM holder = open();
    ASSERT_NE(BASS_ChannelSetSync(holder, BASS_SYNC_END, 0, HoldSyncThread, nullptr), 0u);
    g_holdSyncThread = true;
    // Reading a decoding stream to its end is what sets off its end sync, without any playback.
    // The 441 frames fit into the buffer in one go, and the next call reports the end.
    while (BASS_ChannelGetData(holder, buf.data(), DWORD(buf.size() * 4)) != DWORD(-1)) {
    }
    Sleep(50);   // the sync thread now waits in HoldSyncThread
    constexpr int kStreams = 1500;
    std::vector<HSTREAM> streams;
    for (int i = 0; i < kStreams; ++i) {
        HSTREAM h = open();
        ASSERT_NE(h, 0u);
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, CountEnds, nullptr), 0u);
        while (BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4)) != DWORD(-1)) {
        }
        streams.push_back(h);
    }
    // All 1500 streams have ended, yet nothing was counted: the syncs wait for the blocked thread
    // and are not run on the reading one.
    EXPECT_EQ(g_ends.load(), 0);
    g_holdSyncThread = false;
    EXPECT_TRUE(WaitFor([] { return g_ends.load() == kStreams; }, 5000)) << g_ends.load();
    Sleep(100);
    // After a further pause the number must still be exact, so an overflow may not make an end
    // fire twice either.
    EXPECT_EQ(g_ends.load(), kStreams);
    for (HSTREAM h : streams) BASS_StreamFree(h);
    BASS_StreamFree(holder);
}

TEST(Syncs, OnlyTypesThatFireAreAccepted) {
    Engine engine;
    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, Ones, nullptr);
    // The last entry carries the one-time and mix-time flags: they are modifiers and must be set
    // aside before the type is judged.
    for (DWORD type : {DWORD(BASS_SYNC_END), DWORD(BASS_SYNC_META), DWORD(BASS_SYNC_DOWNLOAD), DWORD(BASS_SYNC_STALL),
                       DWORD(BASS_SYNC_END | BASS_SYNC_ONETIME | BASS_SYNC_MIXTIME)})
        EXPECT_NE(BASS_ChannelSetSync(h, type, 0, CountSync, nullptr), 0u) << type;
    // These are refused outright. A caller would otherwise wait for a callback that never comes.
    for (DWORD type : {DWORD(BASS_SYNC_POS), DWORD(BASS_SYNC_SLIDE), DWORD(BASS_SYNC_FREE), DWORD(BASS_SYNC_OGG_CHANGE)}) {
        EXPECT_EQ(BASS_ChannelSetSync(h, type, 0, CountSync, nullptr), 0u) << type;
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE) << type;
    }
}

namespace {

struct SlowBlock {
    std::atomic<bool> inside{false};
    std::atomic<int> started{0}, ended{0};   // blocks begun and finished
};
// Sits in the chain before the effect for a while each block.
void CALLBACK SlowBeforeEffect(HDSP, DWORD, void*, DWORD, void* user) {
    auto* s = static_cast<SlowBlock*>(user);
    // The block is counted before `inside` goes up, so whoever sees `inside` true also reads a
    // count that includes this block. `ended` follows last, once the block is really over.
    ++s->started;
    s->inside = true;
    Sleep(60);
    s->inside = false;
    ++s->ended;
}

} // namespace

// BASS_FXReset on an effect waits for a block in flight, as the channel form does.
TEST(Chain, EffectResetWaitsForTheBlockInFlight) {
    Engine engine;
    HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
    HFX fx = BASS_ChannelSetFX(h, BASS_FX_BFX_ECHO4, 0);
    ASSERT_NE(fx, 0u);
    SlowBlock slow;
    // Priority 10 puts it ahead of the effect at 0, so during the 60 ms the effect's own turn in
    // that block is still to come.
    ASSERT_NE(BASS_ChannelSetDSP(h, SlowBeforeEffect, &slow, 10), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(WaitFor([&] { return slow.inside.load(); }, 2000));
        // In the third block `started` is 3 and `ended` still 2. A reset that did not wait would
        // return with 2 and fail the check; one that waits finds 3 or more.
        const int inFlight = slow.started.load();
        ASSERT_TRUE(BASS_FXReset(fx));
        EXPECT_GE(slow.ended.load(), inFlight) << "reset ran while the block was processed";
        // Lets go of the present block first, so that the next round catches a block from its
        // beginning and not the tail of this one.
        ASSERT_TRUE(WaitFor([&] { return !slow.inside.load(); }, 2000));
    }
    BASS_StreamFree(h);
}

namespace {

struct Throwing {
    bool badAlloc;
};
// The two kinds of exception have to come out as different error codes, so the type is chosen by
// the test.
DWORD CALLBACK ThrowingProc(HSTREAM, void*, DWORD, void* user) {
    if (static_cast<Throwing*>(user)->badAlloc) throw std::bad_alloc();
    throw std::runtime_error("procedure failed");
}
void CALLBACK ThrowingDsp(HDSP, DWORD, void*, DWORD, void*) { throw std::runtime_error("dsp failed"); }
std::atomic<int> g_afterThrow{0};
void CALLBACK ThrowingSync(HSYNC, DWORD, DWORD, void*) {
    // Counted before the throw, so the test can see that the callback ran at all.
    ++g_afterThrow;
    throw std::runtime_error("sync failed");
}

} // namespace

// An exception from a callback never crosses the engine's interface nor ends
// an engine thread: the call fails with its code, the others play on.
TEST(Errors, ExceptionsBecomeErrorCodesAndThreadsSurviveThem) {
    Engine engine;
    struct Case {
        bool badAlloc;
        int error;
    };
    for (const Case& c : {Case{true, BASS_ERROR_MEM}, Case{false, BASS_ERROR_UNKNOWN}}) {
        Throwing t{c.badAlloc};
        HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, ThrowingProc, &t);
        float buf[256];
        // For a decoding stream the procedure runs inside this call on this thread. The exception
        // would reach the test itself if the engine let it through.
        EXPECT_EQ(BASS_ChannelGetData(h, buf, sizeof buf), DWORD(-1));
        EXPECT_EQ(BASS_ErrorGetCode(), c.error);
        BASS_StreamFree(h);
    }
    // The mixing thread: a throwing DSP stops its stream; another plays on.
    HSTREAM bad = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
    HSTREAM good = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
    ASSERT_NE(BASS_ChannelSetDSP(bad, ThrowingDsp, nullptr, 0), 0u);
    ASSERT_TRUE(BASS_ChannelPlay(bad, FALSE));
    ASSERT_TRUE(BASS_ChannelPlay(good, FALSE));
    EXPECT_TRUE(WaitFor([&] { return BASS_ChannelIsActive(bad) == BASS_ACTIVE_STOPPED; }, 2000));
    // The position is taken only after the bad stream has stopped, so progress from here on shows
    // that the mixing thread outlived the exception.
    const QWORD at = BASS_ChannelGetPosition(good, BASS_POS_BYTE);
    Sleep(200);
    EXPECT_GT(BASS_ChannelGetPosition(good, BASS_POS_BYTE), at);
    // The sync thread: a throwing callback, then the next sync still fires.
    testing_support::TempDir dir;
    const std::wstring path = WriteTone(dir, L"short.wav", 0.05);
    // The second round is the real check: its sync can only fire if the sync thread survived the
    // throw of the first.
    for (int i = 0; i < 2; ++i) {
        HSTREAM h = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT);
        ASSERT_NE(BASS_ChannelSetSync(h, BASS_SYNC_END, 0, ThrowingSync, nullptr), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        EXPECT_TRUE(WaitFor([&] { return g_afterThrow.load() == i + 1; }, 3000)) << i;
    }
}

namespace {

// A decoder that tells on which thread it went away, slow to read so that a
// block is in flight on the mixing thread when the stream is freed.
class Traced final : public bass_standin::Decoder {
public:
    explicit Traced(std::atomic<DWORD>* gone) : gone_(gone) {}
    // The destructor's thread is the thread that dropped the last reference, which is what the
    // test wants to know.
    ~Traced() override { *gone_ = GetCurrentThreadId(); }
    int rate() const override { return 44100; }
    int channels() const override { return 2; }
    // -1 means that the length is not known.
    int64_t lengthFrames() const override { return -1; }
    DWORD ctype() const override { return BASS_CTYPE_STREAM; }
    bool seek(int64_t) override { return false; }
    int read(float* out, int frames) override {
        Sleep(15);
        for (int i = 0; i < frames * 2; ++i) out[i] = 0.1f;
        return frames;
    }

private:
    std::atomic<DWORD>* gone_;
};

} // namespace

// What a freed stream holds goes on the freeing thread, never the mixing one.
TEST(Handles, AFreedStreamIsReleasedOnTheFreeingThread) {
    Engine engine;
    for (int i = 0; i < 10; ++i) {
        std::atomic<DWORD> gone{0};
        HSTREAM h = bass_standin::CreateDecoderStream(std::make_unique<Traced>(&gone), BASS_SAMPLE_FLOAT, "traced");
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        // From 20 to 83 ms over the ten rounds, so the free meets the 15 ms reads at different
        // points.
        Sleep(20 + 7 * i);
        ASSERT_TRUE(BASS_StreamFree(h));
        // Read right after the free. A 0 would mean that the decoder was still alive then, another
        // thread's number that the mixing thread had destroyed it.
        EXPECT_EQ(gone.load(), GetCurrentThreadId()) << i;
    }
}

// Counts only a free that succeeded. Each stream can add one at most, as its handle is dead
// afterwards.
void CALLBACK FreeOwnStream(HDSP, DWORD channel, void*, DWORD, void* user) {
    if (BASS_StreamFree(channel)) static_cast<std::atomic<int>*>(user)->fetch_add(1);
}

// A callback may free its own stream on the mixing thread; the stream is let
// go of after that cycle, and the others play on.
TEST(Handles, ACallbackFreesItsOwnStream) {
    Engine engine;
    std::atomic<int> freed{0};
    HSTREAM other = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
    ASSERT_TRUE(BASS_ChannelPlay(other, FALSE));
    for (int i = 0; i < 3; ++i) {
        HSTREAM h = BASS_StreamCreate(44100, 2, BASS_SAMPLE_FLOAT, Ones, nullptr);
        // At priority 1 the effect runs before the callback at 0, so the stream is freed with an
        // effect in its chain that has already worked on the same block.
        ASSERT_NE(BASS_ChannelSetFX(h, BASS_FX_BFX_ECHO4, 1), 0u);
        ASSERT_NE(BASS_ChannelSetDSP(h, FreeOwnStream, &freed, 0), 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, FALSE));
        EXPECT_TRUE(WaitFor([&] { return freed.load() == i + 1; }, 2000));
        // Stopped alone could also mean a natural end, so the error code is checked too: the
        // handle itself has to be gone.
        EXPECT_EQ(BASS_ChannelIsActive(h), DWORD(BASS_ACTIVE_STOPPED));
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    }
    const QWORD at = BASS_ChannelGetPosition(other, BASS_POS_BYTE);
    Sleep(150);
    EXPECT_GT(BASS_ChannelGetPosition(other, BASS_POS_BYTE), at);
}

// A rate SoundTouch cannot take is refused before the tempo stage exists.
TEST(Tempo, RatesAbove192kHzAreRefusedWithTheFormatError) {
    Engine engine;
    testing_support::TempDir dir;
    WavParts p;
    p.rate = 384000;
    p.samples = Pcm16Bytes(Tone16(384000, 2, 0.05));
    const std::wstring wav = dir.file(L"high.wav");
    ASSERT_TRUE(WriteFile(wav, BuildWav(p)));
    // Both a WAV and a FLAC file, so the refusal is shown to rest on the rate and not on the
    // format.
    for (const std::wstring& path : {wav, Fixture(L"high.flac")}) {
        HSTREAM src = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
        ASSERT_NE(src, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info;
        ASSERT_TRUE(BASS_ChannelGetInfo(src, &info));
        EXPECT_EQ(info.freq, 384000u);
        // A failed creation does not take over the source, even with the flag to free it, so the
        // caller still has to free `src`.
        EXPECT_EQ(BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE), 0u);
        EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
        BASS_StreamFree(src);
    }
    // The limit itself is still accepted; only rates above it are refused.
    p.rate = 192000;
    p.samples = Pcm16Bytes(Tone16(192000, 2, 0.05));
    ASSERT_TRUE(WriteFile(wav, BuildWav(p)));
    HSTREAM src = BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_UNICODE | BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE);
    HSTREAM tempo = BASS_FX_TempoCreate(src, BASS_SAMPLE_FLOAT | BASS_FX_FREESOURCE);
    EXPECT_NE(tempo, 0u) << BASS_ErrorGetCode();
    // Frees the source along with the tempo stream, because of the flag given above.
    BASS_StreamFree(tempo);
    // A header may claim any rate: one no buffer can be sized for is refused.
    p.rate = 2000000000;
    // Only the rate in the header changes; the samples remain those of the 192 kHz file. The
    // refusal has to come when the file is opened, before anything is read from it.
    ASSERT_TRUE(WriteFile(wav, BuildWav(p)));
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, wav.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FORMAT);
}
