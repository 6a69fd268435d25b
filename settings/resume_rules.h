#pragma once
// The rules of per-file resume positions, apart from where the numbers come
// from. Seconds throughout.

// Positions this close to the end of an item count as finished: resuming
// there would end the item at once and skip to the next.
inline constexpr double kResumeEndMarginSeconds = 5.0;

// Resume positions are kept for an item of this length when [Playback]
// RememberPosMinutes is non-zero and the item lasts at least that many
// minutes. Items without a length (live streams) never are.
inline bool ResumeAllowedForLength(int rememberMinutes, double length) {
    if (rememberMinutes == 0 || !(length > 0)) return false;
    return !(rememberMinutes * 60.0 > length);
}

// What to store for the position the item was left at.
inline double ResumePositionToStore(double position, double length) {
    return position >= length - kResumeEndMarginSeconds ? 0.0 : position;
}

// Where to resume, given the stored position; 0 = from the start.
inline double ResumePositionToUse(double stored, double length) {
    return (stored > 0 && stored < length - kResumeEndMarginSeconds) ? stored : 0.0;
}
