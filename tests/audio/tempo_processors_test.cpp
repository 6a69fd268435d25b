// The Speedy and Signalsmith tempo stages on the audio engine: output length
// at every tempo with the drained tail, pitch, seeking while playing and the
// position on the source, the output while the user-interface thread is busy
// with the stage, detaching under load, failures, attach and seek leaving the
// source to the stream procedure, a source that stalls, and no allocation on
// the mixing thread while they play.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "audio/signalsmith_processor.h"
#include "audio/speedy_processor.h"
#include "audio/stretch/stretch_engine.h"
#include "audio/tempo_processor.h"
#include "platform/bass/include/bass.h"
#include "platform/bass/mixer.h"
#include "platform/bass/stream.h"
#include "settings/settings.h"
#include "tests/audio/signal_measures.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

namespace {
std::atomic<DWORD> mixingThread{0};  // once seen by the test's DSP
}  // namespace

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

using testing_support::TempDir;

class TempoStages : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(BASS_Init(0, kRate, 0, nullptr, nullptr)); }
    static void TearDownTestSuite() { BASS_Free(); }
    void SetUp() override {
        Speedy = SpeedySettings{};
        Signalsmith = SignalsmithSettings{};
    }

    // A stereo (or mono) 16-bit WAV of `seconds`, sample(i) on every
    // channel, as a decoding float source like the core opens.
    DWORD Source(const std::wstring& name, double seconds, const std::function<double(uint32_t)>& sample,
                 uint16_t channels = 2) {
        const std::wstring path = dir_.file(name);
        const uint32_t frames = uint32_t(seconds * kRate);
        EXPECT_TRUE(testing_support::WriteFileBytes(
            path, testing_support::Pcm16Wav(kRate, channels, frames, [&](uint32_t i) {
                return int16_t(std::lround(32767.0 * sample(i)));
            })));
        DWORD source = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0,
                                             BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        EXPECT_NE(source, 0u);
        return source;
    }
    DWORD Tone(double seconds, double hz = 440.0, double amplitude = 0.5) {
        return Source(L"tone.wav", seconds, [=](uint32_t i) { return amplitude * std::sin(2.0 * kPi * hz * i / kRate); });
    }

    TempDir dir_{L"qvtempo"};
};

std::unique_ptr<TempoProcessor> MakeStage(int algorithm) {
    if (algorithm == TEMPO_ALGORITHM_SPEEDY) return std::make_unique<SpeedyProcessor>();
    return std::make_unique<SignalsmithProcessor>();
}

// The stream procedure of the algorithm's stage, called as the audio engine calls it.
STREAMPROC* StreamProcOf(int algorithm) {
    return algorithm == TEMPO_ALGORITHM_SPEEDY ? SpeedyProcessor::StreamProc : SignalsmithProcessor::StreamProc;
}

// Pulls the output through the stage's stream procedure as the engine
// would, in small requests, until the end flag; the frames returned before
// the end (the last request is zero-padded).
std::vector<float> PullAll(int algorithm, TempoProcessor& stage, DWORD output, int requestFrames = 256) {
    STREAMPROC* proc = StreamProcOf(algorithm);
    std::vector<float> all, block(size_t(requestFrames) * 2);
    for (int guard = 0; guard < 100000; ++guard) {
        const DWORD r = proc(output, block.data(), DWORD(block.size() * 4), &stage);
        const DWORD bytes = r & ~DWORD(BASS_STREAMPROC_END);
        all.insert(all.end(), block.begin(), block.begin() + bytes / 4);
        if (r & BASS_STREAMPROC_END) break;
    }
    return all;
}

struct Variant {
    int algorithm;
    bool nonlinear;  // Speedy
    int preset;      // Signalsmith
    const char* name;
};
const Variant kVariants[] = {{1, false, 0, "Speedy plain"},
                             {1, true, 0, "Speedy non-linear"},
                             {2, false, 0, "Signalsmith preset 0"},
                             {2, false, 1, "Signalsmith preset 1"}};

// The stretch engine's output latency for a preset at kRate, as the
// Signalsmith stage configures it.
int SignalsmithOutputLatency(int preset) {
    StretchEngine engine;
    if (preset == 1) engine.Configure(2, int(kRate * 0.1), int(kRate * 0.04), true);
    else engine.Configure(2, int(kRate * 0.12), int(kRate * 0.03), false);
    return engine.OutputLatency();
}

TEST_F(TempoStages, OutputLastsTheInputOverTheTempoWithTheTailDrained) {
    const double seconds = 6.0;
    for (const Variant& v : kVariants)
        for (double tempo : {0.5, 0.75, 1.0, 1.5, 2.0}) {
            SCOPED_TRACE(testing::Message() << v.name << " tempo " << tempo);
            Speedy.NonlinearSpeedup = v.nonlinear;
            Signalsmith.Preset = v.preset;
            // Speech-like: a tone broken by short pauses, so the non-linear
            // speed-up has something to choose from.
            DWORD source = Source(L"speech.wav", seconds, [](uint32_t i) {
                const bool pause = (i / 4410) % 5 == 2;
                return pause ? 0.0 : 0.4 * std::sin(2.0 * kPi * (180.0 + 40.0 * std::sin(i / 3000.0)) * i / kRate);
            });
            auto stage = MakeStage(v.algorithm);
            stage->SetTempo(float((tempo - 1.0) * 100.0));
            DWORD output = stage->Attach(source, float(kRate));
            ASSERT_NE(output, 0u);
            std::vector<float> out = PullAll(v.algorithm, *stage, output);
            double expected = seconds * kRate / tempo;
            // The Signalsmith pre-roll covers the engine's latency at tempo 1;
            // at another tempo its output latency takes that much more (or
            // less) input: a short lead-in when faster, the first moments
            // skipped when slower.
            if (v.algorithm == TEMPO_ALGORITHM_SIGNALSMITH)
                expected += SignalsmithOutputLatency(v.preset) * (tempo - 1.0) / tempo;
            const double frames = double(out.size() / 2);
            if (v.nonlinear) {
                // The analysis chooses every hop's speed; its duration
                // feedback is weak (and adds at least 0.01 to every speed),
                // so the total only stays near the nominal one.
                EXPECT_NEAR(frames, expected, expected * 0.12);
            } else {
                EXPECT_NEAR(frames, expected, expected * 0.01);
            }
            // The file's last sound (it ends in a tone) comes out, not silence.
            const size_t end = std::min(size_t(frames), size_t(expected));
            const size_t from = end - size_t(0.06 * kRate / tempo), to = end - size_t(0.01 * kRate / tempo);
            EXPECT_GT(signal_measures::Rms(&out[from * 2], (to - from) * 2), 0.1);
            stage.reset();
            BASS_StreamFree(source);
        }
}

TEST_F(TempoStages, PitchOfAnOctaveUpAndDownAndIdentityAtTempoOne) {
    for (int algorithm : {1, 2}) {
        Speedy.NonlinearSpeedup = false;
        struct Case {
            float semitones;
            double hz;
        } cases[] = {{12.0f, 880.0}, {-12.0f, 220.0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << algorithm << " " << c.semitones);
            DWORD source = Tone(2.0);
            auto stage = MakeStage(algorithm);
            stage->SetPitch(c.semitones);
            DWORD output = stage->Attach(source, float(kRate));
            ASSERT_NE(output, 0u);
            std::vector<float> out = PullAll(algorithm, *stage, output);
            std::vector<float> left(out.size() / 2);
            for (size_t i = 0; i < left.size(); ++i) left[i] = out[2 * i];
            EXPECT_NEAR(signal_measures::PeakFrequency(left, kRate, 22050, 16384, 100.0, 2000.0), c.hz, c.hz * 0.01);
            stage.reset();
            BASS_StreamFree(source);
        }
    }
    // Signalsmith at tempo 1 and pitch 0: the source itself, sample for
    // sample (the pre-roll takes up the latency).
    DWORD source = Source(L"noise.wav", 2.0, [](uint32_t i) { return 0.3 * std::sin(i * 0.05) * std::cos(i * 0.0031); });
    DWORD reference = BASS_StreamCreateFile(FALSE, dir_.file(L"noise.wav").c_str(), 0, 0,
                                            BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
    std::vector<float> in(size_t(2 * kRate) * 2);
    ASSERT_EQ(BASS_ChannelGetData(reference, in.data(), DWORD(in.size() * 4) | BASS_DATA_FLOAT), DWORD(in.size() * 4));
    SignalsmithProcessor stage;
    DWORD output = stage.Attach(source, float(kRate));
    std::vector<float> out = PullAll(2, stage, output);
    ASSERT_GE(out.size(), in.size());
    size_t off = 0;  // counted so that a NaN counts too
    for (size_t i = 2 * 5292; i < in.size(); ++i) off += !(std::fabs(out[i] - in[i]) < 1e-4f);
    EXPECT_EQ(off, 0u);
    BASS_StreamFree(reference);
    BASS_StreamFree(source);
}

// What the engine writes to the device, kept whole with the time of each block.
struct HeardLog {
    static constexpr size_t kFrames = size_t(kRate) * 3;
    static constexpr int kBlocks = 8192;
    std::vector<float> samples = std::vector<float>(kFrames * 2);  // stereo at the device rate
    std::atomic<size_t> frames{0};
    std::atomic<int> blocks{0};
    size_t blockStart[kBlocks];
    DWORD blockTick[kBlocks];
    static void Observe(const float* in, int n, int channels, int, void* user) {
        auto* log = static_cast<HeardLog*>(user);
        const size_t at = log->frames.load();
        const int b = log->blocks.load();
        if (channels != 2 || b >= kBlocks || at + size_t(n) > kFrames) return;
        std::copy(in, in + size_t(n) * 2, log->samples.begin() + ptrdiff_t(at * 2));
        log->blockStart[b] = at;
        log->blockTick[b] = GetTickCount();
        log->frames.store(at + size_t(n));
        log->blocks.store(b + 1);
    }
};

void Wait(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What has been decoded of the source: it runs ahead of what is heard, and
// of the position a stage reports, by what the stage and the output buffer
// hold.
double SourceSeconds(DWORD source) {
    return BASS_ChannelBytes2Seconds(source, BASS_ChannelGetPosition(source, BASS_POS_BYTE));
}

TEST_F(TempoStages, ASeekWhilePlayingIsHeardAtOnceAndThePositionIsWhatIsHeard) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Speedy.NonlinearSpeedup = v.nonlinear;
        Signalsmith.Preset = v.preset;
        // 300 Hz for the first 10 s, 900 Hz after.
        DWORD source = Source(L"steps.wav", 20.0, [](uint32_t i) {
            return 0.5 * std::sin(2.0 * kPi * (i < 10u * kRate ? 300.0 : 900.0) * i / kRate);
        });
        auto stage = MakeStage(v.algorithm);
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        auto log = std::make_unique<HeardLog>();
        ASSERT_TRUE(BASS_ChannelPlay(output, FALSE));
        Wait(700);
        ASSERT_TRUE(BASS_ChannelPause(output));
        EXPECT_LT(stage->GetPosition(), SourceSeconds(source) - 0.1) << "the source, not what was heard";
        EXPECT_GT(stage->GetPosition(), 0.45);  // at least what has been heard
        ASSERT_TRUE(BASS_ChannelPlay(output, FALSE));
        bass_standin::SetMixObserver(HeardLog::Observe, log.get());
        const DWORD seekTick = GetTickCount();
        stage->SetPosition(15.0);
        // While the seek holds the stage the device gets silence, for as
        // long as the seek takes on a busy machine; what is heard of the new
        // position starts once it returns.
        const size_t framesAtSeekEnd = log->frames.load();
        // The seek leaves output ready: a little of the source decoded past it.
        EXPECT_GE(stage->GetPosition(), 15.0);
        EXPECT_LT(stage->GetPosition(), 15.5);
        Wait(800);
        ASSERT_TRUE(BASS_ChannelPause(output));
        bass_standin::WaitForMixer();  // the blocks of a cycle in flight are in the log
        const double position = stage->GetPosition();
        bass_standin::SetMixObserver(nullptr, nullptr);
        EXPECT_GT(position, 15.45);
        // At normal tempo what went to the device since the seek is how far
        // the position moved (give or take the device's buffer and a block
        // mixed as the seek returned); the non-linear speed-up goes faster.
        if (!v.nonlinear) {
            EXPECT_NEAR(position - 15.0, double(log->frames.load() - framesAtSeekEnd) / bass_standin::MixRate(), 0.1);
        }
        // Nothing of the old position is heard after the seek; the new one
        // is heard within the stage's latency.
        const std::vector<float>& heard = log->samples;
        std::vector<float> left(log->frames.load());
        for (size_t i = 0; i < left.size(); ++i) left[i] = heard[2 * i];
        const int mixRate = int(bass_standin::MixRate());
        long firstNew = -1;
        for (int b = 0; b < log->blocks.load(); ++b) {
            if (log->blockTick[b] < seekTick + 30) continue;  // rendered before the flush
            const size_t at = log->blockStart[b];
            if (at + 512 > left.size()) break;
            if (signal_measures::Rms(&left[at], 512) < 0.2) continue;  // the stage's latency, an onset
            const double old = signal_measures::MagnitudeAt(left, mixRate, at, 512, 300.0);
            const double now = signal_measures::MagnitudeAt(left, mixRate, at, 512, 900.0);
            EXPECT_LT(old, now) << "old audio at block " << b;
            if (firstNew < 0 && now > old) firstNew = long(log->blockTick[b] - seekTick);
        }
        EXPECT_GE(firstNew, 0);
        EXPECT_LT(firstNew, 400);
        stage.reset();
        BASS_StreamFree(source);
    }
}

TEST_F(TempoStages, EveryRequestGetsItsFullLengthWhileTheUserInterfaceThreadUsesTheStage) {
    // The user-interface thread asks for the position, the length and the
    // state and changes tempo and pitch while the output plays; none of it
    // may leave a request of the audio engine short (a gap heard).
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Speedy.NonlinearSpeedup = v.nonlinear;
        Signalsmith.Preset = v.preset;
        DWORD source = Tone(30.0);
        auto stage = MakeStage(v.algorithm);
        stage->SetTempo(100.0f);
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        std::atomic<bool> stop{false};
        std::thread busy([&] {
            for (int i = 0; !stop.load(); ++i) {
                stage->GetPosition();
                stage->GetLength();
                stage->IsActive();
                stage->SetTempo(i % 2 ? 100.0f : 90.0f);
                stage->SetPitch(i % 3 ? 0.0f : 1.0f);
            }
        });
        STREAMPROC* proc = StreamProcOf(v.algorithm);
        std::vector<float> block(size_t(1024) * 2);
        int shortRequests = 0, silentRequests = 0;
        for (int request = 0; request < 400; ++request) {
            const DWORD r = proc(output, block.data(), DWORD(block.size() * 4), stage.get());
            if ((r & ~DWORD(BASS_STREAMPROC_END)) != block.size() * 4) ++shortRequests;
            // (Past the Signalsmith engine's lead-in at this tempo.)
            else if (request >= 8 && signal_measures::Rms(block.data(), block.size()) < 0.05) ++silentRequests;
        }
        stop = true;
        busy.join();
        EXPECT_EQ(shortRequests, 0);
        EXPECT_EQ(silentRequests, 0);
        stage.reset();
        BASS_StreamFree(source);
    }
}

TEST_F(TempoStages, DetachAndDestroyWhileTheStreamProcedureRunsNeverHang) {
    for (int algorithm : {1, 2}) {
        SCOPED_TRACE(algorithm);
        for (int round = 0; round < 12; ++round) {
            DWORD source = Tone(5.0);
            auto stage = MakeStage(algorithm);
            DWORD output = stage->Attach(source, float(kRate));
            ASSERT_NE(output, 0u);
            BASS_ChannelSetAttribute(output, BASS_ATTRIB_BUFFER, 0.05f);  // refills all the time
            ASSERT_TRUE(BASS_ChannelPlay(output, FALSE));
            Wait(20 + round * 7);
            // On another thread, so a deadlock fails the test instead of hanging it.
            TempoProcessor* raw = stage.release();
            auto done = std::async(std::launch::async, [raw] {
                raw->SetTempo(30.0f);
                raw->SetPosition(1.0);
                raw->SetPitch(2.0f);
                delete raw;  // detaches: frees the output outside the stage's mutex
            });
            if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
                ADD_FAILURE() << "detach hung";
                ExitProcess(3);
            }
            EXPECT_FALSE(BASS_ChannelIsActive(output) == BASS_ACTIVE_PLAYING);
            BASS_StreamFree(source);
        }
    }
}

TEST_F(TempoStages, FailuresLengthsAndPositionsAnswerSafely) {
    // An output that cannot be created after the pre-roll has read the
    // source: the source is given back at its start for the SoundTouch retry.
    for (int algorithm : {1, 2}) {
        DWORD source = Tone(2.0);
        auto stage = MakeStage(algorithm);
        EXPECT_EQ(stage->Attach(source, 50.0f), 0u);  // no stream at 50 Hz
        EXPECT_EQ(BASS_ChannelGetPosition(source, BASS_POS_BYTE), 0u) << algorithm;
        EXPECT_FALSE(stage->IsActive());
        stage.reset();
        BASS_StreamFree(source);
    }
    // A source without a length: the engine's -1 is no length, not a huge one.
    auto endless = [](HSTREAM, void* buffer, DWORD length, void*) -> DWORD {
        std::fill_n(static_cast<float*>(buffer), length / 4, 0.25f);
        return length;
    };
    for (int algorithm : {1, 2}) {
        DWORD source = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, endless, nullptr);
        ASSERT_NE(source, 0u);
        auto stage = MakeStage(algorithm);
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        EXPECT_EQ(stage->GetLength(), 0.0);
        EXPECT_GE(stage->GetPosition(), 0.0);
        EXPECT_LT(stage->GetPosition(), 1.0);
        stage.reset();
        BASS_StreamFree(source);
    }
    // After detach everything reads 0 and a seek does nothing.
    for (int algorithm : {1, 2}) {
        DWORD source = Tone(2.0);
        auto stage = MakeStage(algorithm);
        ASSERT_NE(stage->Attach(source, float(kRate)), 0u);
        EXPECT_NEAR(stage->GetLength(), 2.0, 1e-6);
        stage->Detach();
        stage->Detach();  // twice is harmless
        EXPECT_FALSE(stage->IsActive());
        EXPECT_EQ(stage->GetLength(), 0.0);
        EXPECT_EQ(stage->GetPosition(), 0.0);
        stage->SetPosition(1.0);
        stage.reset();
        BASS_StreamFree(source);
    }
}

// The window's thread never decodes: attach and a seek read nothing of the
// source (a MIDI file's font may still be loading the song's samples, a
// decoder may be running behind); the first request of the output does.
TEST_F(TempoStages, AttachAndSeekLeaveTheSourceToTheStreamProcedure) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Speedy.NonlinearSpeedup = v.nonlinear;
        Signalsmith.Preset = v.preset;
        DWORD source = Tone(3.0);
        auto stage = MakeStage(v.algorithm);
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        EXPECT_EQ(BASS_ChannelGetPosition(source, BASS_POS_BYTE), 0u);
        stage->SetPosition(1.0);
        const QWORD seekBytes = BASS_ChannelSeconds2Bytes(source, 1.0);
        EXPECT_EQ(BASS_ChannelGetPosition(source, BASS_POS_BYTE), seekBytes);
        STREAMPROC* proc = StreamProcOf(v.algorithm);
        std::vector<float> block(size_t(1024) * 2);
        EXPECT_EQ(proc(output, block.data(), DWORD(block.size() * 4), stage.get()), DWORD(block.size() * 4));
        EXPECT_GT(BASS_ChannelGetPosition(source, BASS_POS_BYTE), seekBytes);
        stage.reset();
        BASS_StreamFree(source);
    }
}

// A source with nothing to give for a while (a font still loading, a
// decoder behind) is a stall, not its end: the output's requests come back
// empty meanwhile, its position standing still, and then it plays the
// source whole.
TEST_F(TempoStages, ASourceThatStallsIsWaitedForNotTakenForItsEnd) {
    struct Stalling {
        int dryRequests = 40;
        uint32_t made = 0, total = 2 * kRate;
    };
    auto produce = [](HSTREAM, void* buffer, DWORD length, void* user) -> DWORD {
        auto* s = static_cast<Stalling*>(user);
        if (s->dryRequests > 0) {
            --s->dryRequests;
            return 0;
        }
        float* out = static_cast<float*>(buffer);
        const uint32_t frames = std::min<uint32_t>(length / 8, s->total - s->made);
        for (uint32_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = float(0.5 * std::sin(2.0 * kPi * 440.0 * (s->made + i) / kRate));
        s->made += frames;
        return frames * 8 | (s->made >= s->total ? BASS_STREAMPROC_END : 0);
    };
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        Speedy.NonlinearSpeedup = v.nonlinear;
        Signalsmith.Preset = v.preset;
        Stalling stalling;
        DWORD source = BASS_StreamCreate(kRate, 2, BASS_SAMPLE_FLOAT | BASS_STREAM_DECODE, produce, &stalling);
        ASSERT_NE(source, 0u);
        auto stage = MakeStage(v.algorithm);
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        STREAMPROC* proc = StreamProcOf(v.algorithm);
        std::vector<float> block(size_t(256) * 2);
        for (int request = 0; request < 20; ++request) {
            EXPECT_EQ(proc(output, block.data(), DWORD(block.size() * 4), stage.get()), 0u) << "request " << request;
            EXPECT_EQ(stage->GetPosition(), 0.0);
        }
        std::vector<float> out = PullAll(v.algorithm, *stage, output);
        const double frames = double(out.size() / 2), expected = double(stalling.total);
        EXPECT_NEAR(frames, expected, expected * (v.nonlinear ? 0.12 : 0.01));
        const size_t middle = out.size() / 2;
        EXPECT_GT(signal_measures::Rms(&out[middle - 4410], 8820), 0.3);
        stage.reset();
        BASS_StreamFree(source);
    }
}

TEST_F(TempoStages, SpeedyClampsItsSpeedAndPlaysSlowHopsAtOneHundredthSpeed) {
    SpeedyProcessor stage;
    struct Case {
        float tempo, speed;
    } cases[] = {{200.0f, 3.0f}, {-75.0f, 0.25f}, {100.0f, 2.0f}, {900.0f, 6.0f}, {-99.0f, 0.1f}};
    for (const Case& c : cases) {
        stage.SetTempo(c.tempo);
        EXPECT_FLOAT_EQ(stage.NominalSpeed(), c.speed) << c.tempo;
    }
}

TEST_F(TempoStages, NothingIsAllocatedOnTheMixingThreadWhilePlaying) {
    auto recordThread = [](HDSP, DWORD, void*, DWORD, void*) {
        mixingThread.store(GetCurrentThreadId());
    };
    // Speedy changes the pitch of mono audio through sonic's own pitch
    // buffer, of stereo through a stage per channel: both get a turn.
    std::vector<std::pair<Variant, uint16_t>> runs;
    for (const Variant& v : kVariants) runs.push_back({v, 2});
    runs.push_back({kVariants[1], 1});
    for (const auto& [v, channels] : runs) {
        SCOPED_TRACE(testing::Message() << v.name << ", " << channels << " channel(s)");
        Speedy.NonlinearSpeedup = v.nonlinear;
        Signalsmith.Preset = v.preset;
        DWORD source = Source(L"speech.wav", 20.0, [](uint32_t i) {
            const bool pause = (i / 4410) % 5 == 2;
            return pause ? 0.0 : 0.4 * std::sin(2.0 * kPi * (180.0 + 40.0 * std::sin(i / 3000.0)) * i / kRate);
        }, channels);
        auto stage = MakeStage(v.algorithm);
        stage->SetTempo(-75.0f);  // the slowest hops make the most output
        DWORD output = stage->Attach(source, float(kRate));
        ASSERT_NE(output, 0u);
        BASS_ChannelSetDSP(output, recordThread, nullptr, 0);
        ASSERT_TRUE(BASS_ChannelPlay(output, FALSE));
        for (int i = 0; i < 100 && !mixingThread.load(); ++i) Wait(5);
        ASSERT_NE(mixingThread.load(), 0u);
        ASSERT_TRUE(alloc_counter::MallocIsCounted());
        alloc_counter::Watch(mixingThread.load());
        alloc_counter::Reset();
        Wait(400);
        stage->SetPitch(5.0f);
        Wait(300);
        stage->SetTempo(100.0f);
        Wait(300);
        stage->SetPitch(-12.0f);
        stage->SetTempo(-50.0f);
        Wait(300);
        EXPECT_EQ(alloc_counter::Count(), 0) << "the first from:\n" << alloc_counter::FirstAllocationStack();
        alloc_counter::Watch(0);
        mixingThread = 0;
        stage.reset();
        BASS_StreamFree(source);
    }
}

}  // namespace
