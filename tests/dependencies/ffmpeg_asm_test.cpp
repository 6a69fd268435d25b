// FFmpeg, built with its x86 assembly, chooses it by the CPU's features at
// run time, also under Wine, and it decodes what its plain C decodes: the
// lossless codecs to the very samples, the lossy ones within float rounding
// (and not to the very samples: their transforms then ran in the assembly).
// The files are short pieces of varied sound, encoded at build time by the
// native ffmpeg (tests/dependencies/CMakeLists.txt).
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/cpu.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/platform_bass/native/ffmpeg_decode_loop.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<unsigned char> ReadFixture(const wchar_t* name) {
    const std::wstring path = testing_support::BuildDir() + L"\\tests\\dependencies\\fixtures\\" + name;
    std::vector<unsigned char> bytes;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        unsigned char block[65536];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

// The whole file as interleaved float, with FFmpeg's assembly (all the
// features the CPU has) or its plain C (none).
std::vector<float> Decode(const std::vector<unsigned char>& file, bool assembly) {
    av_force_cpu_flags(assembly ? -1 : 0);
    std::vector<float> pcm;
    const double seconds = ffmpeg_decode_loop::Decode(
        file, nullptr, [&](const std::vector<float>& frame) { pcm.insert(pcm.end(), frame.begin(), frame.end()); });
    av_force_cpu_flags(-1);
    if (seconds <= 0) pcm.clear();
    return pcm;
}

struct AsmCase {
    const wchar_t* file;
    bool lossless;
};

TEST(FfmpegAssembly, DecodesWhatItsPlainCDecodes) {
    ASSERT_NE(av_get_cpu_flags() & AV_CPU_FLAG_SSE2, 0) << "every x86-64 CPU has SSE2";
    const AsmCase cases[] = {
        {L"asm.m4a", false},   // AAC-LC: the SSE and AVX transforms, the window
        {L"asm.wma", false},   // WMA 2: the same transforms, the vector loops
        {L"asm_mp3.ts", false},   // MPEG audio in an HLS segment: the SSE polyphase and IMDCT
        {L"asm.tta", true},   // TTA: the SSSE3 filter
        {L"asm_alac.m4a", true},   // ALAC: the SSE4 decorrelation
        {L"asm_flac.oga", true},   // FLAC: the SSE4 prediction
    };
    for (const AsmCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << std::string(c.file, c.file + wcslen(c.file)));
        const std::vector<unsigned char> file = ReadFixture(c.file);
        ASSERT_GT(file.size(), 10000u);
        const std::vector<float> plain = Decode(file, false), fast = Decode(file, true);
        ASSERT_GT(plain.size(), 44100u * 2 * 3);
        ASSERT_EQ(fast.size(), plain.size());
        size_t differing = 0;
        double worst = 0;
        for (size_t i = 0; i < plain.size(); ++i) {
            const double d = std::fabs(double(fast[i]) - double(plain[i]));
            differing += d != 0;
            worst = std::max(worst, d);
        }
        if (c.lossless) {
            EXPECT_EQ(differing, 0u) << "worst difference " << worst;
        } else {
            // Rounding of single-precision transforms and filters summed
            // in another order (MPEG audio's 512-tap polyphase the most,
            // about 3e-6): under a quarter of a 16-bit step (3e-5).
            EXPECT_LT(worst, 7.6e-6);
            EXPECT_GT(differing, 0u) << "the assembly did not run";
        }
    }
}

} // namespace
