/*
 * Turns an option text into a settings struct, one parser per format. Each parser splits the text
 * at white space and walks the words from left to right, so a later option overrides an earlier
 * one that sets the same field. Values are gathered in a local struct that starts from the
 * defaults and is copied to the caller only at the end. A refused text therefore leaves the
 * caller's struct as it was, and an empty text gives the defaults.
 */
#include "platform/bass/encoders/encoder_options.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace bassenc {
namespace {

// There is no quoting: a value is always a single word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// A whole decimal number within [lo, hi].
bool ToInt(const std::string& s, int lo, int hi, int* out) {
    // Nine characters at most keep the value within a 32-bit long, so strtol cannot overflow.
    if (s.empty() || s.size() > 9) return false;
    char* end = nullptr;
    const long v = strtol(s.c_str(), &end, 10);
    // Text left after the digits is refused, as in "128k"; out is written only on success.
    if (*end != '\0' || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool ToFloat(const std::string& s, float lo, float hi, float* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = strtod(s.c_str(), &end);
    // strtod also accepts "nan"; the range test is written so that NaN fails it.
    if (*end != '\0' || !(v >= lo && v <= hi)) return false;
    *out = float(v);
    return true;
}

} // namespace

bool ParseMp3Options(const std::string& text, Mp3Options* out) {
    Mp3Options o;
    const auto w = Words(text);
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& a = w[i];
        // An option that lacks its value matches no branch below and ends in the final refusal.
        const bool hasNext = i + 1 < w.size();
        if (a == "--preset" && hasNext) {
            const std::string& kind = w[++i];
            // "--preset cbr 192" uses up three words and selects Cbr at 192. A bare "--preset cbr"
            // goes on to the number test, where "cbr" fails.
            if (kind == "cbr" && i + 1 < w.size()) {
                if (!ToInt(w[++i], 8, 320, &o.bitrateKbps)) return false;
                o.mode = Mp3Options::Mode::Cbr;
            } else if (ToInt(kind, 8, 320, &o.bitrateKbps)) {
                o.mode = Mp3Options::Mode::Abr;
            } else {
                return false;
            }
        } else if (a == "--abr" && hasNext) {
            if (!ToInt(w[++i], 8, 320, &o.bitrateKbps)) return false;
            o.mode = Mp3Options::Mode::Abr;
        } else if (a == "-b" && hasNext) {
            if (!ToInt(w[++i], 8, 320, &o.bitrateKbps)) return false;
            // "--abr 160 -b 192" ends as Cbr at 192, but "-V 2 -b 192" stays Vbr and merely stores
            // the rate.
            if (o.mode == Mp3Options::Mode::Abr) o.mode = Mp3Options::Mode::Cbr;
        } else if (a == "--cbr") {
            o.mode = Mp3Options::Mode::Cbr;
        } else if (a == "-V" && hasNext) {
            if (!ToInt(w[++i], 0, 9, &o.vbrQuality)) return false;
            o.mode = Mp3Options::Mode::Vbr;
        } else if (a == "-q" && hasNext) {
            if (!ToInt(w[++i], 0, 9, &o.quality)) return false;
        } else if (a == "-m" && hasNext && w[i + 1].size() == 1 &&
                   std::string("sjm").find(w[i + 1][0]) != std::string::npos) {
            // The condition only looked ahead, so the index moves here; a letter other than s, j
            // or m is refused.
            o.channelMode = w[++i][0];
        } else {
            return false;
        }
    }
    *out = o;
    return true;
}

bool ParseOggOptions(const std::string& text, OggOptions* out) {
    OggOptions o;
    const auto w = Words(text);
    for (size_t i = 0; i < w.size(); ++i) {
        const std::string& a = w[i];
        const bool hasNext = i + 1 < w.size();
        // Case matters in the short names: -m sets the minimum rate and -M the maximum.
        if ((a == "-b" || a == "--bitrate") && hasNext) {
            if (!ToInt(w[++i], 8, 500, &o.nominalKbps)) return false;
            o.managed = true;
        } else if ((a == "-m" || a == "--min-bitrate") && hasNext) {
            if (!ToInt(w[++i], 8, 500, &o.minKbps)) return false;
            o.managed = true;
        } else if ((a == "-M" || a == "--max-bitrate") && hasNext) {
            if (!ToInt(w[++i], 8, 500, &o.maxKbps)) return false;
            o.managed = true;
        } else if ((a == "-q" || a == "--quality") && hasNext) {
            // Quality leaves managed as it is, so "-b 128 -q 5" keeps both values with managed
            // set.
            if (!ToFloat(w[++i], -1.0f, 10.0f, &o.quality)) return false;
        } else if (a == "--managed") {
            o.managed = true;
        } else {
            return false;
        }
    }
    *out = o;
    return true;
}

bool ParseFlacOptions(const std::string& text, FlacOptions* out) {
    FlacOptions o;
    const std::string levelPrefix = "--compression-level-";
    for (const std::string& a : Words(text)) {
        // Only a single digit up to 8 fits this form; "-9" is refused.
        if (a.size() == 2 && a[0] == '-' && a[1] >= '0' && a[1] <= '8') {
            o.compressionLevel = a[1] - '0';
        } else if (a.compare(0, levelPrefix.size(), levelPrefix) == 0) {
            // With nothing after the prefix, ToInt gets an empty string and refuses it.
            if (!ToInt(a.substr(levelPrefix.size()), 0, 8, &o.compressionLevel)) return false;
        } else if (a == "--fast") {
            o.compressionLevel = 0;
        } else if (a == "--best") {
            o.compressionLevel = 8;
        } else {
            return false;
        }
    }
    *out = o;
    return true;
}

} // namespace bassenc
