// Tracker modules through the engine: a MOD and an XM written by the test
// decode as the native libopenmpt player renders them, with their exact
// length, seeking and title; damaged copies are refused or play to their
// end, never crash or hang.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bass.h"
#include "tests/platform_bass/bass_test_util.h"
#include "tests/support/module_fixtures.h"
#include "tests/support/test_paths.h"
#include "tests/support/unix_shell.h"

using namespace bass_test;

namespace {

constexpr int kRate = 44100;
const int64_t kModuleFrames = std::llround(testing_support::kModuleSeconds * kRate);

struct ModuleCase {
    const wchar_t* file;
    std::string (*make)(const std::string&);
    const char* title;
    DWORD ctype;
};
const ModuleCase kCases[] = {
    {L"tone.mod", testing_support::ToneMod, "Quavelle Tone", BASS_CTYPE_MUSIC_MOD},
    {L"tone.xm", testing_support::ToneXm, "Quavelle XM Tone", BASS_CTYPE_MUSIC_XM},
};

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; *text; ++text) out += char(*text);
    return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The native openmpt123's render of a file: interleaved float stereo at 44100 Hz.
std::vector<float> NativeRender(const testing_support::TempDir& dir, const std::wstring& module) {
    const std::string unixDir = testing_support::UnixPath(dir.path());
    const std::string unixModule = testing_support::UnixPath(module);
    if (unixDir.empty() || unixModule.empty()) return {};
    const std::string script = "cd '" + unixDir + "' && openmpt123 --quiet --batch --stdout --float --samplerate 44100 "
                               "--channels 2 -- '" + unixModule + "' > native.raw 2> native.err; : > native.done";
    if (!testing_support::RunUnixShell(script)) return {};
    for (int i = 0; i < 3000 && !Exists(dir.file(L"native.done")); ++i) Sleep(10);
    const std::string bytes = testing_support::ReadFileBytes(dir.file(L"native.raw"));
    std::vector<float> out(bytes.size() / sizeof(float));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The whole decode of a decoding stream, at most `maxFrames` frames.
std::vector<float> DecodeAll(HSTREAM h, int64_t maxFrames) {
    std::vector<float> out;
    std::vector<float> block(2 * 4096);
    while (int64_t(out.size()) / 2 < maxFrames) {
        DWORD got = BASS_ChannelGetData(h, block.data(), DWORD(block.size() * sizeof(float)) | BASS_DATA_FLOAT);
        if (got == DWORD(-1) || got == 0) break;
        out.insert(out.end(), block.begin(), block.begin() + got / sizeof(float));
    }
    return out;
}

double Rms(const std::vector<float>& f, size_t from, size_t to, int channel) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < to && 2 * i + 1 < f.size(); ++i, ++n) sum += double(f[2 * i + channel]) * f[2 * i + channel];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

HSTREAM OpenDecoding(const std::wstring& path) {
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
}

TEST(Modules, DecodeAsTheNativeLibraryRendersThemWithLengthAndTitle) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    for (const ModuleCase& c : kCases) {
        SCOPED_TRACE(Narrow(c.file));
        testing_support::TempDir dir;
        const std::wstring path = dir.file(c.file);
        ASSERT_TRUE(WriteFile(path, c.make(c.title)));
        HSTREAM h = OpenDecoding(path);
        ASSERT_NE(h, 0u) << BASS_ErrorGetCode();
        BASS_CHANNELINFO info{};
        ASSERT_TRUE(BASS_ChannelGetInfo(h, &info));
        EXPECT_EQ(info.freq, DWORD(kRate));
        EXPECT_EQ(info.chans, 2u);
        EXPECT_EQ(info.ctype, c.ctype);
        EXPECT_EQ(info.origres, 16u);   // the resolution a player names, not the float stream's
        EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), QWORD(kModuleFrames) * 8);
        const char* name = BASS_ChannelGetTags(h, BASS_TAG_MUSIC_NAME);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.title);
        const auto list = SplitList(BASS_ChannelGetTags(h, BASS_TAG_OGG));
        EXPECT_NE(std::find(list.begin(), list.end(), std::string("TITLE=") + c.title), list.end());

        const std::vector<float> ours = DecodeAll(h, kModuleFrames * 2);
        ASSERT_EQ(int64_t(ours.size()), kModuleFrames * 2) << "the length is exact";
        const std::vector<float> native = NativeRender(dir, path);
        ASSERT_GE(int64_t(native.size()), kModuleFrames * 2) << testing_support::ReadFileBytes(dir.file(L"native.err"));
        double worst = 0;
        for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, double(std::fabs(ours[i] - native[i])));
        EXPECT_LT(worst, 1e-4);
        // The tone is there in both ears (and not silence matched to silence).
        EXPECT_GT(Rms(ours, 4410, 80000, 0), 0.05);
        EXPECT_GT(Rms(ours, 4410, 80000, 1), 0.05);

        // Seeking lands on the exact frame: what follows is the render from
        // there, once the renderer's ramp-in of 16 frames (its declick) is over.
        for (int64_t at : {int64_t(0), int64_t(12345), kModuleFrames / 2, kModuleFrames - 1000}) {
            SCOPED_TRACE(at);
            ASSERT_TRUE(BASS_ChannelSetPosition(h, QWORD(at) * 8, BASS_POS_BYTE));
            EXPECT_EQ(BASS_ChannelGetPosition(h, BASS_POS_BYTE), QWORD(at) * 8);
            std::vector<float> part(2 * 512);
            DWORD got = BASS_ChannelGetData(h, part.data(), DWORD(part.size() * sizeof(float)) | BASS_DATA_FLOAT);
            ASSERT_EQ(got, part.size() * sizeof(float));
            double diff = 0;
            for (size_t i = 2 * 16; i < part.size(); ++i)
                diff = std::max(diff, double(std::fabs(part[i] - native[size_t(at) * 2 + i])));
            EXPECT_LT(diff, 1e-4);
        }
        BASS_StreamFree(h);
    }
}

// Every damaged copy is refused with the usual error, or opens and decodes
// to its end; none crashes or hangs.
TEST(Modules, TruncatedAndBitFlippedFilesAreRefusedOrPlayToTheirEnd) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    std::mt19937 random(36);
    for (const ModuleCase& c : kCases) {
        SCOPED_TRACE(Narrow(c.file));
        const std::string good = c.make(c.title);
        std::vector<std::string> damaged;
        for (size_t length : {size_t(1), size_t(4), size_t(17), size_t(60), size_t(300), size_t(1080), size_t(1084),
                              good.size() / 2, good.size() - 100, good.size() - 1})
            damaged.push_back(good.substr(0, std::min(length, good.size())));
        for (int i = 0; i < 150; ++i) {
            std::string copy = good;
            const int flips = 1 + int(random() % 8);
            for (int f = 0; f < flips; ++f) copy[random() % copy.size()] ^= char(1 << (random() % 8));
            damaged.push_back(copy);
        }
        int refused = 0, played = 0;
        for (size_t i = 0; i < damaged.size(); ++i) {
            const std::string& bytes = damaged[i];
            HSTREAM h = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
            if (!h) {
                EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM) << "copy " << i;
                ++refused;
                continue;
            }
            const QWORD length = BASS_ChannelGetLength(h, BASS_POS_BYTE);
            ASSERT_NE(length, QWORD(-1)) << "copy " << i;
            // A damaged header may ask for a long song; the first minute tells enough.
            const int64_t frames = std::min<int64_t>(int64_t(length / 8), int64_t(60) * kRate);
            const std::vector<float> all = DecodeAll(h, frames);
            EXPECT_EQ(int64_t(all.size()) / 2, frames) << "copy " << i;
            EXPECT_TRUE(BASS_ChannelSetPosition(h, length / 16 / 8 * 8, BASS_POS_BYTE)) << "copy " << i;
            BASS_StreamFree(h);
            ++played;
        }
        std::printf("%d damaged copies refused, %d played\n", refused, played);
        EXPECT_GE(refused, 3);   // those too short for any header at least
        EXPECT_GT(played, 0);
    }
}

// Files of the other formats keep their own decoders: a module probe takes none of them.
TEST(Modules, OtherFormatsAreNotTakenForModules) {
    Engine engine;
    ASSERT_TRUE(engine.ok);
    for (const wchar_t* name : {L"tone.wav", L"tone.mp3", L"tone.flac", L"tone.ogg", L"tone.opus"}) {
        HSTREAM h = OpenDecoding(Fixture(name));
        ASSERT_NE(h, 0u);
        BASS_CHANNELINFO info{};
        BASS_ChannelGetInfo(h, &info);
        EXPECT_FALSE(info.ctype >= BASS_CTYPE_MUSIC_MOD && info.ctype <= BASS_CTYPE_MUSIC_IT) << Narrow(name);
        EXPECT_EQ(BASS_ChannelGetTags(h, BASS_TAG_MUSIC_NAME), nullptr);
        BASS_StreamFree(h);
    }
}

} // namespace
