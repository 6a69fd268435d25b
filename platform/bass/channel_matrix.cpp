// The stereo mix-down follows the ITU-R BS.775 coefficients: left gets the
// front left, the centre at -3 dB and the left surround(s) at -3 dB; a single
// back centre goes to both sides at -3 dB each after its own -3 dB split; the
// LFE is left out, as players and FFmpeg do by default. Rows are then scaled
// to the largest row sum, so a file at full scale on every channel stays
// within full scale.
#include "platform/bass/channel_matrix.h"

#include <algorithm>
#include <cmath>

namespace bass_standin {

namespace {

constexpr float kMinus3dB = 0.70710678f;

enum Position { FL, FR, FC, LFE, BL, BR, BC, SL, SR };

// The speaker of each channel, by channel count, in WAV order.
const Position* LayoutOf(int chans) {
    static const Position k3[] = {FL, FR, FC};
    static const Position k4[] = {FL, FR, BL, BR};
    static const Position k5[] = {FL, FR, FC, BL, BR};
    static const Position k6[] = {FL, FR, FC, LFE, BL, BR};
    static const Position k7[] = {FL, FR, FC, LFE, BC, SL, SR};
    static const Position k8[] = {FL, FR, FC, LFE, BL, BR, SL, SR};
    switch (chans) {
    case 3: return k3;
    case 4: return k4;
    case 5: return k5;
    case 6: return k6;
    case 7: return k7;
    case 8: return k8;
    default: return nullptr;
    }
}

// Left and right gains of one speaker in the stereo mix-down.
void StereoGains(Position p, float* left, float* right) {
    switch (p) {
    case FL: *left = 1.0f; *right = 0.0f; break;
    case FR: *left = 0.0f; *right = 1.0f; break;
    case FC: *left = *right = kMinus3dB; break;
    case LFE: *left = *right = 0.0f; break;
    case BL: case SL: *left = kMinus3dB; *right = 0.0f; break;
    case BR: case SR: *left = 0.0f; *right = kMinus3dB; break;
    case BC: *left = *right = kMinus3dB * kMinus3dB; break;
    }
}

void Set(ChannelMatrix& m, int o, int i, float g) { m.gain[std::size_t(o) * kMaxMixChannels + std::size_t(i)] = g; }

} // namespace

ChannelMatrix MakeChannelMatrix(int in, int out) {
    ChannelMatrix m;
    in = std::clamp(in, 1, kMaxMixChannels);
    out = std::clamp(out, 1, kMaxMixChannels);
    m.in = in;
    m.out = out;
    if (in == 1) {
        Set(m, 0, 0, 1.0f);
        if (out > 1) Set(m, 1, 0, 1.0f);
        return m;
    }
    if (in <= out) {
        for (int c = 0; c < in; ++c) Set(m, c, c, 1.0f);
        return m;
    }
    // More channels than the device: the stereo mix-down, then onto the device.
    float left[kMaxMixChannels] = {}, right[kMaxMixChannels] = {};
    if (const Position* layout = LayoutOf(in)) {
        for (int c = 0; c < in; ++c) StereoGains(layout[c], &left[c], &right[c]);
    } else {
        left[0] = 1.0f;
        right[1] = 1.0f;
    }
    float sumLeft = 0, sumRight = 0;
    for (int c = 0; c < in; ++c) {
        sumLeft += left[c];
        sumRight += right[c];
    }
    const float scale = 1.0f / std::max({sumLeft, sumRight, 1.0f});
    for (int c = 0; c < in; ++c) {
        if (out == 1) {
            Set(m, 0, c, 0.5f * (left[c] + right[c]) * scale);
        } else {
            Set(m, 0, c, left[c] * scale);
            Set(m, 1, c, right[c] * scale);
        }
    }
    return m;
}

} // namespace bass_standin
