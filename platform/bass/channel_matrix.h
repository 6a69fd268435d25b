#pragma once
// How a stream's channels reach the device's: a fixed gain matrix, worked out
// once when a stream starts playing so the mixing thread only multiplies.
// Channels are in WAV order (front left, front right, centre, LFE, back
// left, back right, then side left and right; 3 channels: L R C; 4: quad;
// 5: L R C BL BR; 7: L R C LFE BC SL SR), as every decoder hands them over.
#include <array>
#include <cstddef>

namespace bass_standin {

constexpr int kMaxMixChannels = 8;

struct ChannelMatrix {
    int in = 0, out = 0;
    // gain[o * kMaxMixChannels + i]: how much of input channel i goes to output o.
    std::array<float, kMaxMixChannels * kMaxMixChannels> gain{};
    float at(int o, int i) const { return gain[std::size_t(o) * kMaxMixChannels + std::size_t(i)]; }
};

// The matrix from `in` stream channels to `out` device channels (1..8 each):
// a stream with no more channels than the device keeps them as they are
// (mono goes to both front speakers); more channels than the device are
// mixed down to stereo the usual way (centre and surrounds at -3 dB, the
// LFE left out), scaled so that full scale on every channel still cannot
// clip. No allocation: safe on the mixing thread.
ChannelMatrix MakeChannelMatrix(int in, int out);

} // namespace bass_standin
