// Tags around the audio data: ID3v2 at the start, APE and ID3v1 at the end.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "bass.h"
#include "platform/bass/decoder.h"

namespace bass_standin {

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Reads APEv2 items from the footer ending at `end` (exclusive).
bool ReadApe(ByteSource& src, int64_t end, TagStore& tags) {
    if (end < 32) return false;
    unsigned char footer[32];
    if (!ReadAt(src, end - 32, footer, 32) || std::memcmp(footer, "APETAGEX", 8) != 0) return false;
    const uint32_t size = Le32(footer + 12), count = Le32(footer + 16);
    if (size < 32 || size > end || size > (16u << 20)) return false;
    std::vector<unsigned char> body(size - 32);
    if (!body.empty() && !ReadAt(src, end - int64_t(size), body.data(), int64_t(body.size()))) return false;
    std::deque<std::pair<std::string, std::string>> items;
    size_t at = 0;
    for (uint32_t i = 0; i < count && at + 8 < body.size(); ++i) {
        const uint32_t len = Le32(&body[at]), flags = Le32(&body[at + 4]);
        size_t k = at + 8;
        size_t keyEnd = k;
        while (keyEnd < body.size() && body[keyEnd] != 0) ++keyEnd;
        if (keyEnd >= body.size() || len > body.size() - keyEnd - 1) break;
        std::string key(reinterpret_cast<const char*>(&body[k]), keyEnd - k);
        std::string value(reinterpret_cast<const char*>(&body[keyEnd + 1]), len);
        if (((flags >> 1) & 3) == 0) {   // text items only
            size_t nul = value.find('\0');   // lists: keep the first value
            if (nul != std::string::npos) value.resize(nul);
            items.emplace_back(key, value);
        }
        at = keyEnd + 1 + len;
    }
    tags.set(BASS_TAG_APE, MakeTagList(items));
    return true;
}

} // namespace

void FitId3v2Header(std::string& tag) {
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) return;
    auto* h = reinterpret_cast<unsigned char*>(tag.data());
    const uint64_t declared = (uint64_t(h[6] & 0x7F) << 21) | (uint64_t(h[7] & 0x7F) << 14) |
                              (uint64_t(h[8] & 0x7F) << 7) | (h[9] & 0x7F);
    const uint64_t footer = (h[5] & 0x10) ? 10 : 0;
    if (10 + declared + footer <= tag.size()) return;
    const uint64_t body = std::min<uint64_t>(tag.size() - 10, 0x0FFFFFFF);
    h[5] &= uint8_t(~0x10);   // the footer is not in the copy
    h[6] = uint8_t(body >> 21 & 0x7F);
    h[7] = uint8_t(body >> 14 & 0x7F);
    h[8] = uint8_t(body >> 7 & 0x7F);
    h[9] = uint8_t(body & 0x7F);
}

int64_t ReadFileEdgeTags(ByteSource& src, TagStore& tags) {
    if (!src.seekable()) return 0;
    const int64_t size = src.size();
    int64_t id3v2 = 0;
    unsigned char h[10];
    if (size >= 10 && ReadAt(src, 0, h, 10) && std::memcmp(h, "ID3", 3) == 0 && h[3] != 0xFF && h[4] != 0xFF &&
        !((h[6] | h[7] | h[8] | h[9]) & 0x80)) {
        const int64_t body = (int64_t(h[6]) << 21) | (int64_t(h[7]) << 14) | (int64_t(h[8]) << 7) | h[9];
        const int64_t total = 10 + body + ((h[5] & 0x10) ? 10 : 0);
        // The readers get no length: hand over header + declared size, never
        // more than the file holds (a shorter file's copy declares what it has).
        std::string block(size_t(std::min(total, size)), '\0');
        src.seek(0);
        int64_t got = 0;
        while (got < int64_t(block.size())) {
            int64_t r = src.read(&block[size_t(got)], int64_t(block.size()) - got);
            if (r <= 0) break;
            got += r;
        }
        block.resize(size_t(got));
        FitId3v2Header(block);
        block.append(16, '\0');
        tags.set(BASS_TAG_ID3V2, std::move(block));
        id3v2 = total;
    }
    int64_t end = size;
    if (size >= 128) {
        std::string v1(128, '\0');
        if (ReadAt(src, size - 128, v1.data(), 128) && std::memcmp(v1.data(), "TAG", 3) == 0) {
            v1.push_back('\0');
            tags.set(BASS_TAG_ID3, std::move(v1));
            end = size - 128;
        }
    }
    ReadApe(src, end, tags);
    src.seek(0);
    return id3v2;
}

} // namespace bass_standin
