// yt-dlp's release listing and digests. No Win32.
#include "youtube/ytdlp_release.h"

#include <cctype>

namespace {

// Finds single values in release JSON and checksum lists by searching the text, not by parsing it,
// and returns an empty string when a step fails. Both digest lookups end in the same hex check, so
// a caller gets 64 lower-case digits or nothing. The functions share no state.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string LowerHex64(const std::string& text) {
    if (text.size() != 64) return std::string();
    std::string out;
    for (char c : text) {
        // The cast matters: isxdigit is undefined for negative values, which bytes above 0x7F have
        // where char is signed. One wrong character rejects the whole text.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The quoted string value that follows a key ending at `at` (colon, blanks,
// quote); npos-safe. Empty when the value is not a string.
std::string ValueAfterKey(const std::string& json, size_t at) {
    while (at < json.size() && IsBlank(json[at])) ++at;
    if (at >= json.size() || json[at] != ':') return std::string();
    ++at;
    while (at < json.size() && IsBlank(json[at])) ++at;
    if (at >= json.size() || json[at] != '"') return std::string();
    size_t end = json.find('"', at + 1);
    if (end == std::string::npos) return std::string();
    return json.substr(at + 1, end - at - 1);
}

}  // namespace

std::string ExtractJsonStringNarrow(const std::string& json, const std::string& key) {
    size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return std::string();
    // The 2 counts the key's quotes. A match at 10 for the 8 letters of tag_name gives 20, the
    // first character after the closing quote.
    return ValueAfterKey(json, at + key.size() + 2);
}

bool IsUsableReleaseTag(const std::string& tag) {
    if (tag.empty() || tag.size() > 63) return false;
    for (char c : tag)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
    return true;
}

std::string FindListedDigest(const std::string& listing, const std::string& assetName) {
    const std::string nameKey = "\"name\"", digestKey = "\"digest\"";
    for (size_t at = listing.find(nameKey); at != std::string::npos; at = listing.find(nameKey, at + 1)) {
        // Other objects may carry a "name" too; theirs are passed over unless the value is exactly
        // the asset's.
        if (ValueAfterKey(listing, at + nameKey.size()) != assetName) continue;
        // The digest belongs to this asset when it comes before the next asset's name.
        size_t digest = listing.find(digestKey, at + 1);
        size_t nextName = listing.find(nameKey, at + 1);
        // With the order name A, name B, digest, a lookup of A stops here instead of returning B's
        // digest.
        if (digest == std::string::npos || (nextName != std::string::npos && nextName < digest)) return std::string();
        std::string value = ValueAfterKey(listing, digest + digestKey.size());
        // A value shorter than the prefix compares unequal, so substr(7) below never starts past
        // the end.
        if (value.compare(0, 7, "sha256:") != 0) return std::string();
        return LowerHex64(value.substr(7));
    }
    return std::string();
}

std::string FindDigestInChecksumList(const std::string& list, const std::string& fileName) {
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find('\n', start);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // 64 digits and two separator characters make 66, so line[64] and name[0] exist below.
        if (line.size() < 66) continue;
        std::string name = line.substr(65);
        if (line[64] != ' ' || (name[0] != ' ' && name[0] != '*')) continue;
        // The first line with this name decides: if its digest is not valid hex the result is
        // empty, and later lines are not tried.
        if (name.substr(1) == fileName) return LowerHex64(line.substr(0, 64));
    }
    return std::string();
}
