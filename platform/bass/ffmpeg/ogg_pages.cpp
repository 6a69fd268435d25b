#include "platform/bass/ffmpeg/ogg_pages.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bass/byte_readers.h"

namespace bassffmpeg {
namespace {

using bass_standin::ByteSource;

constexpr int kHeaderBytes = kOggHeaderBytes;
constexpr int kLongestHead = kHeaderBytes + 255;  // with the longest table
constexpr int64_t kWindowBytes = 16 * 1024;
// How far a search for the next page runs: past the largest page (65307
// bytes) with room for a few of other streams.
constexpr int64_t kSearchBytes = 512 * 1024;

bool ReadPageAt(ByteSource& src, int64_t at, int64_t end, OggPageHeader* page) {
    unsigned char h[kLongestHead];
    const int64_t n = std::min<int64_t>(kLongestHead, end - at);
    return n >= kHeaderBytes && bass_standin::ReadAt(src, at, h, n) && ParseOggPageHeader(h, size_t(n), page) &&
           at + page->bytes <= end;
}

// The first page at or after `from` whose end is where the data ends or
// another page begins (so no "OggS" inside a packet passes for one).
bool SyncPage(ByteSource& src, int64_t from, int64_t end, int64_t* at, OggPageHeader* page) {
    std::vector<unsigned char> window(size_t(kWindowBytes + kLongestHead));
    const int64_t stop = std::min(end, from + kSearchBytes);
    for (int64_t base = from; base < stop; base += kWindowBytes) {
        const int64_t n = std::min<int64_t>(int64_t(window.size()), end - base);
        if (n < kHeaderBytes || !bass_standin::ReadAt(src, base, window.data(), n)) return false;
        for (int64_t i = 0; i < kWindowBytes && i + kHeaderBytes <= n; ++i) {
            if (window[size_t(i)] != 'O' || !ParseOggPageHeader(&window[size_t(i)], size_t(n - i), page)) continue;
            const int64_t next = base + i + page->bytes;
            OggPageHeader follower;
            if (next > end || (next < end && !ReadPageAt(src, next, end, &follower))) continue;
            *at = base + i;
            return true;
        }
    }
    return false;
}

// The first page of `serial` at or after `from` with a granule position
// above 0; false when none is found within kSearchBytes.
bool NextPage(ByteSource& src, uint32_t serial, int64_t from, int64_t end, OggPage* found) {
    int64_t at = 0;
    OggPageHeader page;
    if (!SyncPage(src, from, end, &at, &page)) return false;
    // From a page found, the next header lies where it ends.
    for (const int64_t stop = from + kSearchBytes; at < stop;) {
        if (page.serial == serial && page.granule > 0) {
            *found = OggPage{at, page.bytes, page.granule};
            return true;
        }
        at += page.bytes;
        if (!ReadPageAt(src, at, end, &page)) return false;
    }
    return false;
}

} // namespace

bool ParseOggPageHeader(const unsigned char* h, size_t n, OggPageHeader* page) {
    if (n < size_t(kHeaderBytes) || std::memcmp(h, "OggS", 4) != 0 || h[4] != 0) return false;
    const size_t segments = h[26];
    if (n < size_t(kHeaderBytes) + segments) return false;
    int64_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += h[kHeaderBytes + i];
    page->bytes = kHeaderBytes + int64_t(segments) + body;
    page->flags = h[5];
    page->granule = int64_t(bass_standin::Le64(h + 6));
    page->serial = bass_standin::Le32(h + 14);
    page->sequence = bass_standin::Le32(h + 18);
    page->segments = int(segments);
    return true;
}

bool FirstOggSerial(ByteSource& src, uint32_t* serial) {
    unsigned char head[kHeaderBytes];
    if (!bass_standin::ReadAt(src, 0, head, sizeof head) || std::memcmp(head, "OggS", 4) != 0) return false;
    *serial = bass_standin::Le32(head + 14);
    return true;
}

bool FindOggPage(ByteSource& src, uint32_t serial, int64_t from, int64_t end, int64_t granule, OggPage* found) {
    bool any = false;
    OggPage best;
    int64_t lo = from, hi = end;
    // Bisection over the bytes: each probe takes the first page at or after
    // the middle; the range shrinks to a page or two.
    while (hi - lo > 2 * kWindowBytes) {
        const int64_t mid = lo + (hi - lo) / 2;
        OggPage p;
        if (!NextPage(src, serial, mid, end, &p) || p.offset >= hi || p.granule > granule) {
            hi = mid;
            continue;
        }
        best = p;
        any = true;
        lo = p.offset + p.bytes;
    }
    // Then header by header to the last page at or before the position
    // (a page or two after the bisection).
    for (int steps = 0; steps < 256; ++steps) {
        OggPage next;
        if (!NextPage(src, serial, any ? best.offset + best.bytes : from, end, &next) || next.granule > granule) break;
        best = next;
        any = true;
    }
    if (any) *found = best;
    return any;
}

} // namespace bassffmpeg
