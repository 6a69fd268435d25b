#include "platform/bass/net/hls_playlist.h"

#include <cstdlib>
#include <cstring>

namespace bassnet {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

bool StartsWithNoCase(std::string_view s, std::string_view p) {
    if (s.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i) {
        char a = s[i], b = p[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A number at the start of s (digits and one point); 0 when none.
double LeadingNumber(std::string_view s) {
    double value = 0, scale = 0;
    for (char c : s) {
        if (c >= '0' && c <= '9') {
            if (scale == 0) {
                if (value < 1e15) value = value * 10 + (c - '0');
            } else {
                scale /= 10;
                value += (c - '0') * scale;
            }
        } else if (c == '.' && scale == 0) {
            scale = 1;
        } else {
            break;
        }
    }
    return value;
}

// The value of NAME= in an attribute list (quoted or not); empty when absent.
std::string_view Attribute(std::string_view list, std::string_view name) {
    size_t at = 0;
    while (at < list.size()) {
        size_t eq = list.find('=', at);
        if (eq == std::string_view::npos) return {};
        const std::string_view key = Trim(list.substr(at, eq - at));
        size_t valueStart = eq + 1, valueEnd;
        if (valueStart < list.size() && list[valueStart] == '"') {
            ++valueStart;
            valueEnd = list.find('"', valueStart);
            if (valueEnd == std::string_view::npos) valueEnd = list.size();
            at = list.find(',', valueEnd);
        } else {
            valueEnd = list.find(',', valueStart);
            if (valueEnd == std::string_view::npos) valueEnd = list.size();
            at = valueEnd;
        }
        if (key == name) return list.substr(valueStart, valueEnd - valueStart);
        if (at == std::string_view::npos) return {};
        ++at;
    }
    return {};
}

bool IsHttp(std::string_view s) { return StartsWithNoCase(s, "http://") || StartsWithNoCase(s, "https://"); }

} // namespace

std::string ResolveHlsUri(const std::string& base, std::string_view ref) {
    ref = Trim(ref);
    if (ref.empty()) return {};
    for (char c : ref)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};   // no line breaks into a request
    if (IsHttp(ref)) return std::string(ref);
    if (ref.find("://") != std::string_view::npos) return {};  // another scheme
    if (!IsHttp(base)) return {};
    const size_t schemeEnd = base.find("://") + 3;
    size_t hostEnd = base.find_first_of("/?#", schemeEnd);
    if (hostEnd == std::string::npos) hostEnd = base.size();
    if (StartsWith(ref, "//")) return base.substr(0, schemeEnd - 2) + std::string(ref);
    if (ref.front() == '/') return base.substr(0, hostEnd) + std::string(ref);
    size_t pathEnd = base.find_first_of("?#", hostEnd);
    if (pathEnd == std::string::npos) pathEnd = base.size();
    const size_t slash = base.rfind('/', pathEnd == 0 ? 0 : pathEnd - 1);
    const std::string dir = (slash == std::string::npos || slash < hostEnd) ? base.substr(0, hostEnd) + "/"
                                                                             : base.substr(0, slash + 1);
    return dir + std::string(ref);
}

HlsPlaylist ParseHlsPlaylist(std::string_view text, const std::string& baseUrl) {
    HlsPlaylist out;
    if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    bool first = true, header = false;
    bool pendingVariant = false;
    int64_t pendingBandwidth = 0;
    bool pendingSegment = false;
    double pendingSeconds = 0;
    int64_t sequence = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = Trim(text.substr(at, end - at));
        at = end + 1;
        if (first) {
            first = false;
            header = StartsWith(line, "#EXTM3U");
            if (!header) return out;
            continue;
        }
        if (line.empty()) continue;
        if (line.front() == '#') {
            if (StartsWith(line, "#EXT-X-STREAM-INF:")) {
                pendingVariant = true;
                pendingBandwidth = int64_t(LeadingNumber(Attribute(line.substr(18), "BANDWIDTH")));
            } else if (StartsWith(line, "#EXTINF:")) {
                pendingSegment = true;
                pendingSeconds = LeadingNumber(line.substr(8));
            } else if (StartsWith(line, "#EXT-X-TARGETDURATION:")) {
                out.targetSeconds = LeadingNumber(line.substr(22));
            } else if (StartsWith(line, "#EXT-X-MEDIA-SEQUENCE:")) {
                sequence = int64_t(LeadingNumber(line.substr(22)));
            } else if (StartsWith(line, "#EXT-X-ENDLIST")) {
                out.ended = true;
            } else if (StartsWith(line, "#EXT-X-KEY:")) {
                const std::string_view method = Attribute(line.substr(11), "METHOD");
                if (!method.empty() && method != "NONE") out.encrypted = true;
            }
            continue;
        }
        // A URI line: it belongs to the tag before it.
        const std::string uri = ResolveHlsUri(baseUrl, line);
        if (pendingVariant) {
            if (!uri.empty() && out.variants.size() < kMaxHlsEntries) out.variants.push_back({uri, pendingBandwidth});
        } else if (pendingSegment) {
            if (!uri.empty() && out.segments.size() < kMaxHlsEntries) out.segments.push_back({uri, pendingSeconds, sequence});
            ++sequence;
        }
        pendingVariant = pendingSegment = false;
    }
    out.valid = header && (!out.variants.empty() || !out.segments.empty());
    return out;
}

int PickHlsVariant(const HlsPlaylist& playlist) {
    int best = -1;
    for (size_t i = 0; i < playlist.variants.size(); ++i)
        if (best < 0 || playlist.variants[i].bandwidth > playlist.variants[size_t(best)].bandwidth) best = int(i);
    return best;
}

bool LooksLikeHlsPlaylist(std::string_view text) {
    if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    if (!StartsWith(text, "#EXTM3U")) return false;
    return text.find("#EXT-X-STREAM-INF") != std::string_view::npos ||
           (text.find("#EXTINF") != std::string_view::npos && text.find("#EXT-X-TARGETDURATION") != std::string_view::npos);
}

} // namespace bassnet
