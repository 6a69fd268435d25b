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

// Transforms n values in place; n must be a power of two. Forward uses the
// negative exponent and no scaling; inverse the positive exponent and
// divides by n, so forward then inverse returns the input. n below 2 leaves
// the data as it is (apart from the inverse division by n).
void Fft(Complex32* data, int n, bool inverse);

// True for 1, 2, 4, 8 ...
constexpr bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }
