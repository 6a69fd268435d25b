// The release list read by hand: no regular expressions (they recurse per
// character and overflow the stack on long digit runs) and no number
// conversion that can throw.
#include "update/release_json.h"

#include <climits>

namespace {

// Compares ranges instead of calling isdigit, which is undefined for the negative char values that
// UTF-8 bytes can have.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLowerHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsWordChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Works on its own copy and changes only A to Z, so multi-byte UTF-8 characters pass through
// intact.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The string from the quote at `quote` to the next unescaped quote or the end.
std::string QuotedTextAt(const std::string& json, size_t quote) {
    // For an empty string the closing quote is found here at once and the result is "". A quote
    // that is the last character also gives "", as substr accepts a start equal to the size.
    size_t end = quote + 1;
    while (end < json.size() && !(json[end] == '"' && json[end - 1] != '\\')) ++end;
    return json.substr(quote + 1, end - quote - 1);
}

// Stores the end of the digit run even when it returns false; the caller reads it only on true.
// Upper-case letters and underscores are word characters, so "abc1234F" and "abc1234_x" are both
// refused.
bool IsCommitAt(const std::string& notes, size_t digits, size_t* end) {
    size_t i = digits;
    while (i < notes.size() && IsLowerHex(notes[i])) ++i;
    *end = i;
    return i - digits >= 7 && (i == notes.size() || !IsWordChar(notes[i]));
}

// Length alone would not do: "unknown", the commit of a build outside git, also has seven
// characters and fails here at its "u".
bool IsSevenHexDigits(const std::string& text) {
    if (text.size() != 7) return false;
    for (char c : text)
        if (!IsLowerHex(c)) return false;
    return true;
}

} // namespace

std::string ReleaseJsonField(const std::string& json, const std::string& key) {
    // The quotes are part of the search, so "name" does not match inside "tag_name".
    size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return "";
    size_t colon = json.find(':', at + key.size() + 2);
    if (colon == std::string::npos) return "";
    size_t quote = json.find('"', colon + 1);
    if (quote == std::string::npos) return "";
    return QuotedTextAt(json, quote);
}

// The character at `start` is taken as the opening one without a check, hence depth 1. For
// "{a{b}c}d" from 0 the depth goes 2, 1, 0 and the result is "{a{b}c}".
std::string CutBalanced(const std::string& text, size_t start, char open, char close) {
    if (start >= text.size()) return "";
    int depth = 1;
    size_t i = start + 1;
    for (; i < text.size(); ++i) {
        if (text[i] == open) {
            ++depth;
        } else if (text[i] == close && --depth == 0) {
            // Steps past the closing character so that the substr below includes it.
            ++i;
            break;
        }
    }
    return text.substr(start, i - start);
}

std::string AssetSha256(const std::string& asset) {
    // Stricter than ReleaseJsonField: the value itself must be the string,
    // so a null digest never borrows the next quoted text.
    size_t at = asset.find("\"digest\"");
    if (at == std::string::npos) return "";
    // 8 is the length of the key with its two quotes.
    size_t i = asset.find(':', at + 8);
    if (i == std::string::npos) return "";
    ++i;
    while (i < asset.size() && (asset[i] == ' ' || asset[i] == '\t' || asset[i] == '\r' || asset[i] == '\n')) ++i;
    if (i >= asset.size() || asset[i] != '"') return "";
    std::string value = QuotedTextAt(asset, i);
    const std::string prefix = "sha256:";
    // The whole value must be 7 + 64 = 71 characters long. The prefix is accepted in either case,
    // and the digits are lowered before the hexadecimal test.
    if (value.size() != prefix.size() + 64 || LowerAscii(value.substr(0, prefix.size())) != prefix) return "";
    std::string digits = LowerAscii(value.substr(prefix.size()));
    for (char c : digits)
        if (!IsLowerHex(c)) return "";
    return digits;
}

// Walks the asset objects in order. A later installer or Windows zip replaces an earlier one,
// while of the zips that name no platform the first is kept, as a fallback. URL and digest are set
// together so that they describe the same asset.
ReleaseAssets ChooseReleaseAssets(const std::string& release) {
    ReleaseAssets chosen;
    size_t key = release.find("\"assets\"");
    if (key == std::string::npos) return chosen;
    size_t bracket = release.find('[', key);
    if (bracket == std::string::npos) return chosen;
    // Limits the search to the array, so objects that follow it in the release are not taken for
    // assets.
    std::string list = CutBalanced(release, bracket, '[', ']');

    bool haveFallback = false;
    std::string fallbackUrl, fallbackSha256;
    size_t position = 0;
    for (;;) {
        size_t brace = list.find('{', position);
        if (brace == std::string::npos) break;
        std::string asset = CutBalanced(list, brace, '{', '}');
        // Continues after the whole object, so objects nested in an asset are not read as assets
        // themselves. The cut text holds at least the brace, so the loop advances each time.
        position = brace + asset.size();

        std::string name = LowerAscii(ReleaseJsonField(asset, "name"));
        std::string url = ReleaseJsonField(asset, "browser_download_url");
        // Must come before the Windows test: "app-darwin-x64.zip" contains "win-" and would
        // otherwise pass as a Windows archive.
        if (Contains(name, "linux") || Contains(name, "macos") || Contains(name, "darwin") || Contains(name, "mac-") ||
            Contains(name, "-mac"))
            continue;
        if ((Contains(name, "setup") || Contains(name, "installer")) && Contains(name, ".exe")) {
            chosen.installerUrl = url;
            chosen.installerSha256 = AssetSha256(asset);
        } else if (Contains(name, ".zip")) {
            if (Contains(name, "windows") || Contains(name, "win64") || Contains(name, "win32") ||
                Contains(name, "win-") || Contains(name, "-win")) {
                chosen.zipUrl = url;
                chosen.zipSha256 = AssetSha256(asset);
            } else if (!haveFallback) {
                haveFallback = true;
                fallbackUrl = url;
                fallbackSha256 = AssetSha256(asset);
            }
        }
    }
    // With "app.zip" and "app-win64.zip" the second is chosen in whichever order they are listed;
    // "app.zip" is used only when no Windows zip gave a URL.
    if (chosen.zipUrl.empty() && haveFallback) {
        chosen.zipUrl = fallbackUrl;
        chosen.zipSha256 = fallbackSha256;
    }
    return chosen;
}

// In "commit adds, commit 0a1b2c3" the first marker has only three hexadecimal digits before the
// "s", so the search moves on and returns "0a1b2c3". A longer hash is returned whole;
// ReadReleaseList shortens it for its comparison.
std::string FindReleaseCommit(const std::string& notes) {
    const std::string marker = "commit ";
    for (size_t at = notes.find(marker); at != std::string::npos; at = notes.find(marker, at + 1)) {
        size_t digits = at + marker.size(), end = 0;
        if (IsCommitAt(notes, digits, &end)) return notes.substr(digits, end - digits);
    }
    return "";
}

std::string FindVersionLine(const std::string& notes) {
    const std::string marker = "**Version:** ";
    for (size_t at = notes.find(marker); at != std::string::npos; at = notes.find(marker, at + 1)) {
        // The notes are still raw JSON, so a line break is a backslash and an "n"; the backslash
        // ends the run, and "1.2.0\n" gives "1.2.0".
        size_t start = at + marker.size(), end = start;
        while (end < notes.size() && (IsDigit(notes[end]) || notes[end] == '.')) ++end;
        if (end > start) return notes.substr(start, end - start);
    }
    return "";
}

std::vector<int> ParseVersionNumbers(const std::string& version) {
    std::vector<int> numbers;
    size_t i = 0;
    if (!version.empty() && (version[0] == 'v' || version[0] == 'V')) i = 1;
    // A number must start here, so "1..2" gives (1) and "1.2beta" gives (1, 2). Text without a
    // leading number gives an empty list, which IsVersionNewer treats as zeros.
    while (i < version.size() && IsDigit(version[i])) {
        int value = 0;
        for (; i < version.size() && IsDigit(version[i]); ++i) {
            int digit = version[i] - '0';
            // Tests before multiplying, since signed overflow is undefined. With a 32-bit int,
            // 214748364 followed by 7 still fits, but followed by 8 it exceeds the limit of
            // 214748363 and saturates; further digits keep it there.
            value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
        }
        numbers.push_back(value);
        if (i >= version.size() || version[i] != '.') break;
        ++i;
    }
    return numbers;
}

bool IsVersionNewer(const std::string& a, const std::string& b) {
    std::vector<int> left = ParseVersionNumbers(a), right = ParseVersionNumbers(b);
    size_t length = left.size() > right.size() ? left.size() : right.size();
    // Padding makes "1.2" equal to "1.2.0". The first differing field decides, so "1.10" is newer
    // than "1.9" because 10 > 9.
    left.resize(length, 0);
    right.resize(length, 0);
    for (size_t i = 0; i < length; ++i) {
        if (left[i] != right[i]) return left[i] > right[i];
    }
    return false;
}

UpdateCheckResult ReadReleaseList(const std::string& body, const std::string& buildVersion,
                                  const std::string& buildCommit, ReleaseListProblem* problem) {
    UpdateCheckResult result;
    *problem = ReleaseListProblem::None;
    if (body.empty()) {
        *problem = ReleaseListProblem::NoAnswer;
        return result;
    }
    size_t bracket = body.find('[');
    // The brace is sought only after a bracket, so an empty list or an answer without an array
    // ends as NoReleases.
    size_t brace = bracket == std::string::npos ? std::string::npos : body.find('{', bracket);
    if (brace == std::string::npos) {
        *problem = ReleaseListProblem::NoReleases;
        return result;
    }
    // Only the first object is kept, so fields missing from it are not filled from a later
    // release.
    std::string release = CutBalanced(body, brace, '{', '}');
    std::string notes = ReleaseJsonField(release, "body");
    std::string tag = ReleaseJsonField(release, "tag_name");

    result.latestCommit = FindReleaseCommit(notes);
    result.latestVersion = FindVersionLine(notes);
    // The tag is only a substitute for a missing version line. A leading "v" can come only from
    // the tag, as the line's run holds just digits and dots.
    if (result.latestVersion.empty()) result.latestVersion = tag;
    if (!result.latestVersion.empty() && (result.latestVersion[0] == 'v' || result.latestVersion[0] == 'V'))
        result.latestVersion.erase(0, 1);

    ReleaseAssets assets = ChooseReleaseAssets(release);
    // One download is enough. With neither, the version and commit stay filled in, but
    // updateAvailable remains false.
    if (assets.zipUrl.empty() && assets.installerUrl.empty()) {
        *problem = ReleaseListProblem::NoWindowsDownload;
        return result;
    }
    result.zipUrl = assets.zipUrl;
    result.zipSha256 = assets.zipSha256;
    result.installerUrl = assets.installerUrl;
    result.installerSha256 = assets.installerSha256;
    result.releaseNotes = notes;

    // True also for an older build, which the first condition below already covers; its work is to
    // keep a newer build from being offered an older release over a different commit.
    bool sameVersion = !IsVersionNewer(buildVersion, result.latestVersion);
    // Build 1.2.0 at abc1234 is offered release 1.2.0 if its notes name def5678, but not if they
    // name a longer hash starting with abc1234 or no commit at all.
    result.updateAvailable = IsVersionNewer(result.latestVersion, buildVersion) ||
                             (sameVersion && IsSevenHexDigits(buildCommit) && !result.latestCommit.empty() &&
                              result.latestCommit.substr(0, 7) != buildCommit);
    return result;
}
