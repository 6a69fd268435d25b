// Benchmark (not a test): how many times faster than real time the engine
// decodes a minute of stereo audio in each format, and stretches it through
// the tempo stage. Run by hand: QUAVELLE_BUILD_DIR=<build> wine bench_bass_decode.exe
#include <windows.h>

#include <cstdio>
#include <vector>

#include "bass.h"
#include "bass_fx.h"
#include "tests/platform_bass/bass_test_util.h"

namespace {

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// Reads a decoding channel to its end; returns the seconds of audio read.
double Drain(DWORD h) {
    std::vector<float> buf(16384);
    QWORD bytes = 0;
    DWORD r;
    while ((r = BASS_ChannelGetData(h, buf.data(), DWORD(buf.size() * 4) | BASS_DATA_FLOAT)) != DWORD(-1) && r > 0)
        bytes += r;
    return BASS_ChannelBytes2Seconds(h, bytes);
}

} // namespace

int main() {
    if (!BASS_Init(0, 44100, 0, nullptr, nullptr)) {
        std::printf("BASS_Init failed: %d\n", BASS_ErrorGetCode());
        return 1;
    }
    const DWORD flags = BASS_UNICODE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT;
    for (const wchar_t* name : {L"minute.wav", L"minute.mp3", L"minute.flac", L"minute.ogg", L"minute.opus"}) {
        const double t0 = Now();
        HSTREAM h = BASS_StreamCreateFile(FALSE, bass_test::Fixture(name).c_str(), 0, 0, flags);
        if (!h) { std::printf("%ls: open failed (%d)\n", name, BASS_ErrorGetCode()); continue; }
        const double audio = Drain(h);
        const double spent = Now() - t0;
        std::printf("decode %-12ls %6.1f s of audio in %7.3f s: %7.1fx real time\n", name, audio, spent, audio / spent);
        BASS_StreamFree(h);
    }
    for (float tempo : {0.0f, 25.0f, -25.0f}) {
        const double t0 = Now();
        HSTREAM src = BASS_StreamCreateFile(FALSE, bass_test::Fixture(L"minute.mp3").c_str(), 0, 0, flags);
        HSTREAM t = BASS_FX_TempoCreate(src, BASS_FX_FREESOURCE | BASS_STREAM_DECODE | BASS_SAMPLE_FLOAT);
        BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO, tempo);
        BASS_ChannelSetAttribute(t, BASS_ATTRIB_TEMPO_PITCH, 2.0f);
        Drain(t);
        const double spent = Now() - t0;
        std::printf("decode mp3 + tempo %+5.0f%% pitch +2: 60 s of source in %7.3f s: %7.1fx real time\n", tempo, spent,
                    60.0 / spent);
        BASS_StreamFree(t);
    }
    BASS_Free();
    return 0;
}
