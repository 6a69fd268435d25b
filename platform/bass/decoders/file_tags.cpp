// Tags around the audio data: ID3v2 at the start, APE and ID3v1 at the end.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "bass.h"
#include "platform/bass/byte_readers.h"
#include "platform/bass/decoder.h"
#include "platform/bass/id3v2_tag.h"

namespace bass_standin {

namespace {

constexpr uint32_t kApeHasHeader = 0x80000000u;

// The APEv2 footer ending at `end` (exclusive): its item count and the size
// of the items and footer; false when there is none.
bool ApeFooter(ByteSource& src, int64_t end, uint32_t* size, uint32_t* count, uint32_t* flags) {
    if (end < 32) return false;
    unsigned char footer[32];
    if (!ReadAt(src, end - 32, footer, 32) || std::memcmp(footer, "APETAGEX", 8) != 0) return false;
    *size = Le32(footer + 12);
    *count = Le32(footer + 16);
    *flags = Le32(footer + 20);
    return *size >= 32 && *size <= end && *size <= (16u << 20);
}

// Reads APEv2 items from the footer ending at `end` (exclusive).
bool ReadApe(ByteSource& src, int64_t end, TagStore& tags) {
    uint32_t size = 0, count = 0, flags = 0;
    if (!ApeFooter(src, end, &size, &count, &flags)) return false;
    std::vector<unsigned char> body(size - 32);
    if (!body.empty() && !ReadAt(src, end - int64_t(size), body.data(), int64_t(body.size()))) return false;
    std::deque<std::pair<std::string, std::string>> items;
    size_t at = 0;
    for (uint32_t i = 0; i < count && at + 8 < body.size(); ++i) {
        const uint32_t len = Le32(&body[at]), itemFlags = Le32(&body[at + 4]);
        size_t k = at + 8;
        size_t keyEnd = k;
        while (keyEnd < body.size() && body[keyEnd] != 0) ++keyEnd;
        if (keyEnd >= body.size() || len > body.size() - keyEnd - 1) break;
        std::string key(reinterpret_cast<const char*>(&body[k]), keyEnd - k);
        std::string value(reinterpret_cast<const char*>(&body[keyEnd + 1]), len);
        if (((itemFlags >> 1) & 3) == 0) {   // text items only
            size_t nul = value.find('\0');   // lists: keep the first value
            if (nul != std::string::npos) value.resize(nul);
            items.emplace_back(key, value);
        }
        at = keyEnd + 1 + len;
    }
    tags.set(BASS_TAG_APE, MakeTagList(items));
    return true;
}

bool HasId3v1(ByteSource& src, int64_t size) {
    char tag[3];
    return size >= 128 && ReadAt(src, size - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0;
}

} // namespace

int64_t ReadFileEdgeTags(ByteSource& src, TagStore& tags) {
    if (!src.seekable()) return 0;
    const int64_t size = src.size();
    const int64_t id3v2 = LeadingId3v2Bytes(src);
    if (id3v2 > 0) {
        // The readers get no length: hand over header + declared size, never
        // more than the file holds (a shorter file's copy declares what it has).
        std::string block(size_t(std::min(id3v2, size)), '\0');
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
    }
    int64_t end = size;
    if (HasId3v1(src, size)) {
        std::string v1(128, '\0');
        if (ReadAt(src, size - 128, v1.data(), 128)) {
            v1.push_back('\0');
            tags.set(BASS_TAG_ID3, std::move(v1));
            end = size - 128;
        }
    }
    ReadApe(src, end, tags);
    src.seek(0);
    return id3v2;
}

int64_t AudioEndBeforeTags(ByteSource& src) {
    int64_t end = src.size();
    if (end < 0) return end;
    if (HasId3v1(src, end)) end -= 128;
    uint32_t size = 0, count = 0, flags = 0;
    if (ApeFooter(src, end, &size, &count, &flags)) end -= int64_t(size) + ((flags & kApeHasHeader) ? 32 : 0);
    return std::max<int64_t>(end, 0);
}

} // namespace bass_standin
