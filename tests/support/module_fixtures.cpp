#include "tests/support/module_fixtures.h"

#include <cmath>
#include <cstdint>
#include <numbers>

namespace testing_support {

namespace {

constexpr int kSampleBytes = 256;      // eight cycles of 32 samples, looped
constexpr int kRows = 16;

signed char SineSample(int i) {
    return static_cast<signed char>(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * i / 32.0)));
}

void Put(std::string& out, const std::string& text, size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, '\0');
    out += field;
}
void Be16(std::string& out, unsigned v) {
    out += char((v >> 8) & 0xFF);
    out += char(v & 0xFF);
}
void Le16(std::string& out, unsigned v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
void Le32(std::string& out, uint32_t v) {
    Le16(out, v & 0xFFFF);
    Le16(out, v >> 16);
}

} // namespace

std::string ToneMod(const std::string& title) {
    std::string m;
    Put(m, title, 20);
    // Sample 1: length, finetune 0, volume 64, loop over the whole sample.
    Put(m, "sine", 22);
    Be16(m, kSampleBytes / 2);
    m += char(0);
    m += char(64);
    Be16(m, 0);
    Be16(m, kSampleBytes / 2);
    for (int s = 1; s < 31; ++s) {
        Put(m, "", 22);
        Be16(m, 0);
        m += char(0);
        m += char(0);
        Be16(m, 0);
        Be16(m, 1);
    }
    m += char(1);        // one order
    m += char(127);
    std::string orders(128, '\0');   // order 0 plays pattern 0
    m += orders;
    m += "M.K.";
    // Pattern 0: C-2 (period 428) with sample 1 on channels 1 and 2 at row 0,
    // a pattern break at row 15, which ends the song.
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            unsigned char cell[4] = {0, 0, 0, 0};
            if (row == 0 && ch < 2) {
                const unsigned period = 428, sample = 1;
                cell[0] = static_cast<unsigned char>((sample & 0xF0) | (period >> 8));
                cell[1] = static_cast<unsigned char>(period & 0xFF);
                cell[2] = static_cast<unsigned char>((sample & 0x0F) << 4);
            }
            if (row == kRows - 1 && ch == 3) cell[2] = 0x0D;
            m.append(reinterpret_cast<const char*>(cell), 4);
        }
    }
    for (int i = 0; i < kSampleBytes; ++i) m += char(SineSample(i));
    return m;
}

std::string ToneXm(const std::string& title) {
    std::string m = "Extended Module: ";
    Put(m, title, 20);
    m += char(0x1A);
    Put(m, "Quavelle test", 20);
    Le16(m, 0x0104);
    Le32(m, 276);          // header size, counted from this field
    Le16(m, 1);            // song length
    Le16(m, 0);            // restart
    Le16(m, 2);            // channels
    Le16(m, 1);            // patterns
    Le16(m, 1);            // instruments
    Le16(m, 1);            // linear frequencies
    Le16(m, 6);            // speed
    Le16(m, 125);          // BPM
    m += std::string(256, '\0');
    // Pattern 0, unpacked: C-4 with instrument 1 on channel 1 at row 0.
    std::string rows;
    for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            const bool note = row == 0 && ch == 0;
            rows += char(note ? 49 : 0);
            rows += char(note ? 1 : 0);
            rows += std::string(3, '\0');
        }
    }
    Le32(m, 9);
    m += char(0);
    Le16(m, kRows);
    Le16(m, unsigned(rows.size()));
    m += rows;
    // Instrument 1 with one sample, no envelopes.
    std::string inst;
    Le32(inst, 263);
    Put(inst, "sine", 22);
    inst += char(0);
    Le16(inst, 1);
    Le32(inst, 40);                   // sample header size
    inst += std::string(96, '\0');    // every note plays sample 0
    inst += std::string(48 + 48, '\0');
    inst += std::string(2 + 3 + 3 + 2 + 4, '\0');
    Le16(inst, 0);                    // fade-out
    inst.resize(263, '\0');
    m += inst;
    Le32(m, kSampleBytes);
    Le32(m, 0);
    Le32(m, kSampleBytes);
    m += char(64);         // volume
    m += char(0);          // finetune
    m += char(1);          // forward loop, 8-bit
    m += char(128);        // panning: centre
    m += char(0);          // relative note
    m += char(0);
    Put(m, "sine", 22);
    signed char previous = 0;
    for (int i = 0; i < kSampleBytes; ++i) {
        const signed char s = SineSample(i);
        m += char(static_cast<signed char>(s - previous));
        previous = s;
    }
    return m;
}

} // namespace testing_support
