#pragma once
// Tiny tracker modules written byte by byte: one looped sine sample played
// for 16 rows at speed 6 and 125 BPM (1.92 s), then the song ends.
#include <string>

namespace testing_support {

constexpr double kModuleSeconds = 1.92;

// A 4-channel ProTracker module ("M.K."): the note sounds on channels 1 and
// 2, which the Amiga layout pans hard left and hard right.
std::string ToneMod(const std::string& title);
// A 2-channel FastTracker II module: the note on channel 1, panned centre.
std::string ToneXm(const std::string& title);

} // namespace testing_support
