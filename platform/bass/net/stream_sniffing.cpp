/*
 * Tells what a network body is by comparing its first bytes with known signatures, helped by the
 * content type. The tests in SniffBody run in order and the first match wins. SniffHlsSegment puts
 * the transport stream check ahead of them, while IsHlsAddress looks only at the content type and
 * the address. No state is kept between calls.
 */
#include "platform/bass/net/stream_sniffing.h"

#include <cstring>
#include <strings.h>

namespace bassnet {

BodyKind SniffBody(const std::string& head, const std::string& contentType) {
    const auto* b = reinterpret_cast<const unsigned char*>(head.data());
    const size_t n = head.size();
    // Pages and documents: an address that answers a web page is no stream.
    if (contentType.compare(0, 5, "text/") == 0 || contentType == "application/json" ||
        contentType == "application/xml" || contentType == "application/xhtml+xml" ||
        contentType == "application/javascript")
        return BodyKind::Text;
    size_t at = (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) ? 3 : 0;   // UTF-8 BOM
    while (at < n && (b[at] == ' ' || b[at] == '\t' || b[at] == '\r' || b[at] == '\n')) ++at;
    if (at < n && (b[at] == '<' || b[at] == '{')) return BodyKind::Text;
    if (n >= 4 && memcmp(b, "OggS", 4) == 0) return BodyKind::Ogg;
    if (n >= 4 && memcmp(b, "fLaC", 4) == 0) return BodyKind::Flac;
    if (n >= 12 && memcmp(b, "RIFF", 4) == 0 && memcmp(b + 8, "WAVE", 4) == 0) return BodyKind::Wav;
    if (n >= 8 && memcmp(b + 4, "ftyp", 4) == 0) return BodyKind::Mp4;
    // The mask ignores the version and CRC bits: 0xF1 and 0xF9 pass, while an MP3 header's 0xFB
    // gives 0xF2 and falls through.
    if (n >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return BodyKind::Aac;  // ADTS: sync, layer 00
    // Asked after the signatures, so a body labelled AAC that starts with OggS is still Ogg.
    if (contentType == "audio/aac" || contentType == "audio/aacp" || contentType == "audio/x-aac") return BodyKind::Aac;
    return BodyKind::Mp3;
}

BodyKind SniffHlsSegment(const std::string& head) {
    if (!head.empty() && static_cast<unsigned char>(head[0]) == 0x47) return BodyKind::Ts;
    return SniffBody(head, std::string());
}

bool IsHlsAddress(const std::string& url, const std::string& contentType) {
    if (contentType == "application/vnd.apple.mpegurl" || contentType == "application/x-mpegurl" ||
        contentType == "audio/mpegurl" || contentType == "audio/x-mpegurl")
        return true;
    // Without the query and fragment, "live.m3u8?id=1" still matches.
    const std::string path = url.substr(0, url.find_first_of("?#"));
    return path.size() > 5 && strcasecmp(path.c_str() + path.size() - 5, ".m3u8") == 0;
}

} // namespace bassnet
