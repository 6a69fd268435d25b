// Not a test: the native reference of bench_tempo_native.sh. Debian's own
// libSoundTouch, libsonic or librubberband, in a native Linux program built
// with the host's g++, time-scales a 16-bit WAV held in memory until it has
// used 0.4 s of this thread's CPU. SoundTouch takes the tempo stage's
// settings (the player's defaults: sequence 82 ms, seek window 28 ms,
// overlap 8 ms, anti-alias filter of 32 taps, no quick seek); Rubber Band
// runs in its real-time mode, as a player would, with its R3 ("finer") or
// R2 ("faster") engine. Prints seconds of audio per CPU second:
//   rtf=<r>
// Usage: tempo_reference <file.wav> <soundtouch|sonic|rubberband-r3|rubberband-r2> <tempo>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>
#include <sonic.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

double ThreadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Wav {
    int rate = 0, channels = 0;
    std::vector<float> samples;   // interleaved
};

// The fixtures' layout: RIFF, fmt, then data; 16-bit PCM.
bool ReadWav(const char* path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return false;
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= b.size()) {
        uint32_t size = 0;
        std::memcpy(&size, &b[at + 4], 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && at + 24 <= b.size()) {
            wav.channels = b[at + 10] | (b[at + 11] << 8);
            std::memcpy(&wav.rate, &b[at + 12], 4);
            bits = b[at + 22] | (b[at + 23] << 8);
        } else if (std::memcmp(&b[at], "data", 4) == 0) {
            if (bits != 16 || wav.channels < 1) return false;
            const size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            wav.samples.resize(n);
            for (size_t i = 0; i < n; ++i) {
                int16_t v;
                std::memcpy(&v, &b[at + 8 + 2 * i], 2);
                wav.samples[i] = float(v) / 32768.0f;
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

constexpr int kBlock = 2048;   // frames fed at a time, as the tempo stage does

void RunSoundTouch(const Wav& wav, float tempo, std::vector<float>& out) {
    soundtouch::SoundTouch st;
    st.setSampleRate(uint(wav.rate));
    st.setChannels(uint(wav.channels));
    st.setSetting(SETTING_USE_AA_FILTER, 1);
    st.setSetting(SETTING_AA_FILTER_LENGTH, 32);
    st.setSetting(SETTING_USE_QUICKSEEK, 0);
    st.setSetting(SETTING_SEQUENCE_MS, 82);
    st.setSetting(SETTING_SEEKWINDOW_MS, 28);
    st.setSetting(SETTING_OVERLAP_MS, 8);
    st.setTempo(tempo);
    const size_t frames = wav.samples.size() / size_t(wav.channels);
    for (size_t f = 0; f < frames; f += kBlock) {
        const size_t n = std::min<size_t>(kBlock, frames - f);
        st.putSamples(&wav.samples[f * size_t(wav.channels)], uint(n));
        while (st.receiveSamples(out.data(), uint(out.size() / size_t(wav.channels))) > 0) {
        }
    }
    st.flush();
    while (st.receiveSamples(out.data(), uint(out.size() / size_t(wav.channels))) > 0) {
    }
}

void RunSonic(const Wav& wav, float tempo, std::vector<float>& out) {
    sonicStream s = sonicCreateStream(wav.rate, wav.channels);
    sonicSetSpeed(s, tempo);
    const size_t frames = wav.samples.size() / size_t(wav.channels);
    const int room = int(out.size() / size_t(wav.channels));
    for (size_t f = 0; f < frames; f += kBlock) {
        const int n = int(std::min<size_t>(kBlock, frames - f));
        sonicWriteFloatToStream(s, const_cast<float*>(&wav.samples[f * size_t(wav.channels)]), n);
        while (sonicReadFloatFromStream(s, out.data(), room) > 0) {
        }
    }
    sonicFlushStream(s);
    while (sonicReadFloatFromStream(s, out.data(), room) > 0) {
    }
    sonicDestroyStream(s);
}

// Fed a block at a time, channels apart, as Rubber Band takes them.
void RunRubberBand(const Wav& wav, float tempo, bool finer, std::vector<float>& out) {
    using Stretcher = RubberBand::RubberBandStretcher;
    const Stretcher::Options options =
        Stretcher::OptionProcessRealTime | (finer ? Stretcher::OptionEngineFiner : Stretcher::OptionEngineFaster);
    const size_t ch = size_t(wav.channels);
    Stretcher stretcher(size_t(wav.rate), ch, options, 1.0 / tempo, 1.0);
    stretcher.setMaxProcessSize(kBlock);
    const size_t room = out.size() / ch;
    std::vector<std::vector<float>> in(ch, std::vector<float>(kBlock)), back(ch, std::vector<float>(room));
    std::vector<float*> inputs(ch), outputs(ch);
    for (size_t c = 0; c < ch; ++c) {
        inputs[c] = in[c].data();
        outputs[c] = back[c].data();
    }
    const size_t frames = wav.samples.size() / ch;
    for (size_t f = 0; f < frames; f += kBlock) {
        const size_t n = std::min<size_t>(kBlock, frames - f);
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < ch; ++c) in[c][i] = wav.samples[(f + i) * ch + c];
        stretcher.process(inputs.data(), n, f + n >= frames);
        for (int ready; (ready = stretcher.available()) > 0;)
            stretcher.retrieve(outputs.data(), std::min<size_t>(size_t(ready), room));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tempo_reference <file.wav> <soundtouch|sonic|rubberband-r3|rubberband-r2> <tempo>\n");
        return 2;
    }
    Wav wav;
    if (!ReadWav(argv[1], wav)) {
        std::fprintf(stderr, "not a 16-bit WAV: %s\n", argv[1]);
        return 1;
    }
    const std::string library = argv[2];
    const float tempo = std::strtof(argv[3], nullptr);
    std::vector<float> out(size_t(16384) * size_t(wav.channels));
    const double seconds = double(wav.samples.size() / size_t(wav.channels)) / wav.rate;
    double cpu = 0, audio = 0;
    for (int runs = 0; runs < 1000 && cpu < 0.4; ++runs) {
        const double start = ThreadCpu();
        if (library == "sonic") RunSonic(wav, tempo, out);
        else if (library == "rubberband-r3") RunRubberBand(wav, tempo, true, out);
        else if (library == "rubberband-r2") RunRubberBand(wav, tempo, false, out);
        else RunSoundTouch(wav, tempo, out);
        cpu += ThreadCpu() - start;
        audio += seconds;
    }
    std::printf("rtf=%.2f\n", audio / (cpu > 1e-6 ? cpu : 1e-6));
    return 0;
}
