#pragma once
// The plain in-place radix-2 complex FFT that centre cancel and the
// convolution reverb share. Single precision, no tables: each stage derives
// its twiddles from one cosine and one sine. No Win32; safe on the mixing
// thread (no allocation, no lock).

// One complex value: real part first, as the spectra are stored.
struct Complex32 {
    float re;
    float im;
};

// In place over n values, n a power of two; forward is e^(-i...), inverse
// e^(+i...). Only the inverse divides by n, so a round trip returns the
// input and no caller rescales. Below n = 2 nothing moves (the inverse
// still divides by n).
void Fft(Complex32* data, int n, bool inverse);

// True for 1, 2, 4, 8 ...
constexpr bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
