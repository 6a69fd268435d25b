#pragma once
// The synthesiser's per-block and per-note control maths by tables: powers
// of two (cents, timecents and centibels all come down to one) and the
// cosine for pan and filter angles. mingw-w64 makes pow, exp2, sin and cos
// calls into x87 long-double code, dear at several per voice and block;
// these take a few multiplications, exact to about 1e-7 of the value.
// The tables are made when the program loads. Pure code.

namespace bassmidi {

// 2 to the power x, for x within +-1000 (beyond, clamped).
double Pow2(double x);

// 10^(-cb / 200): an attenuation in centibels as an amplitude (1 at 0 and below).
double CentibelsToAmplitude(double cb);

// cos(a) for a in [0, pi] (clamped), and sin(a) for a in [0, pi].
double CosOfAngle(double a);
double SinOfAngle(double a);

} // namespace bassmidi
