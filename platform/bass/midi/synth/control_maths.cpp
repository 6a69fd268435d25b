#include "platform/bass/midi/synth/control_maths.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace bassmidi {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLog2Of10 = 3.32192809488736234787;

// Linear interpolation between entries; the error of a smooth function
// over a step h is about h^2/8 of its second derivative.
struct Pow2Table {
    static constexpr int kSteps = 1024;  // per octave
    double v[kSteps + 2];  // one beyond the end, for an argument at the very end
    Pow2Table() {
        for (int i = 0; i <= kSteps + 1; ++i) v[i] = std::exp2(double(i) / kSteps);
    }
};

struct CosTable {
    static constexpr int kSteps = 4096;  // over [0, pi]
    double v[kSteps + 2];  // one beyond the end, for an argument at the very end
    CosTable() {
        for (int i = 0; i <= kSteps + 1; ++i) v[i] = std::cos(kPi * i / kSteps);
    }
};

const Pow2Table kPow2;
const CosTable kCos;

double Interpolate(const double* table, double at) {
    const int i = int(at);
    return table[i] + (table[i + 1] - table[i]) * (at - i);
}

} // namespace

double Pow2(double x) {
    if (!(x > -1000)) x = -1000;  // NaN too
    if (x > 1000) x = 1000;
    int whole = int(x);
    if (x < whole) --whole;
    const double fraction = Interpolate(kPow2.v, (x - whole) * Pow2Table::kSteps);
    // 2^whole built from its exponent bits.
    const uint64_t bits = uint64_t(whole + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return fraction * scale;
}

double CentibelsToAmplitude(double cb) { return cb <= 0 ? 1.0 : Pow2(-cb * (kLog2Of10 / 200.0)); }

double CosOfAngle(double a) {
    if (!(a > 0)) a = 0;
    if (a > kPi) a = kPi;
    return Interpolate(kCos.v, a * (CosTable::kSteps / kPi));
}

double SinOfAngle(double a) {
    const double d = a - kPi / 2;
    return CosOfAngle(d < 0 ? -d : d);
}

} // namespace bassmidi
