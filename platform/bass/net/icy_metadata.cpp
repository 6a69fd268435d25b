/*
 * Separates in-band metadata from the audio of a body that arrives in pieces, and reads the header
 * text that says how. IcyMetaInterval takes the interval from a header list; the deinterleaver
 * built with it keeps its place in the cycle of audio, length byte and text from one feed to the
 * next. FindIcyHead turns a head found at the start of a body into the same form of list, so
 * IcyMetaInterval can read that too.
 */
#include "platform/bass/net/icy_metadata.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace bassnet {

// State, counters and partial text outlive the call, so a chunk may end anywhere, even inside a
// text. With interval 8192, a first chunk of 16384 bytes whose length byte is 0 gives 8192 + 8191
// audio bytes and leaves untilMeta_ at 1. Both outputs are appended to; clearing them is the
// caller's job.
void IcyDeinterleaver::feed(const uint8_t* data, size_t size, std::string& audio,
                            std::vector<std::string>& metadata) {
    if (interval_ == 0) {
        audio.append(reinterpret_cast<const char*>(data), size);
        return;
    }
    size_t i = 0;
    while (i < size) {
        switch (state_) {
        case State::Audio: {
            const size_t n = std::min(untilMeta_, size - i);
            audio.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
            untilMeta_ -= n;
            if (untilMeta_ == 0) state_ = State::Length;
            break;
        }
        case State::Length:
            // A length byte of 3 announces 48 bytes; the largest, 255, announces 4080, which
            // bounds text_.
            textLeft_ = size_t(data[i++]) * 16;
            text_.clear();
            if (textLeft_ == 0) {
                state_ = State::Audio;
                untilMeta_ = interval_;
            } else {
                state_ = State::Text;
            }
            break;
        case State::Text: {
            const size_t n = std::min(textLeft_, size - i);
            text_.append(reinterpret_cast<const char*>(data + i), n);
            i += n;
            textLeft_ -= n;
            if (textLeft_ == 0) {
                // The padding counts towards the block's length but not its text, so a block of
                // NULs alone adds no entry.
                const size_t end = text_.find('\0');
                if (end != std::string::npos) text_.resize(end);
                if (!text_.empty()) metadata.push_back(text_);
                state_ = State::Audio;
                untilMeta_ = interval_;
            }
            break;
        }
        }
    }
}

size_t IcyMetaInterval(const std::string& headerList) {
    static const char kName[] = "icy-metaint:";
    size_t pos = 0;
    while (pos < headerList.size()) {
        size_t end = headerList.find('\0', pos);
        if (end == std::string::npos) end = headerList.size();
        const std::string line = headerList.substr(pos, end - pos);
        bool match = line.size() >= sizeof kName - 1;
        for (size_t k = 0; match && k < sizeof kName - 1; ++k)
            match = std::tolower(static_cast<unsigned char>(line[k])) == kName[k];
        if (match) {
            const char* v = line.c_str() + sizeof kName - 1;
            while (*v == ' ' || *v == '\t') ++v;
            char* stop = nullptr;
            const long n = strtol(v, &stop, 10);
            // The first matching line decides. Text without digits parses as 0, and a value
            // outside 1 to 16 MiB becomes 0 as well, which makes feed treat the whole body as
            // audio.
            return (n > 0 && n <= 16 * 1024 * 1024) ? size_t(n) : 0;
        }
        pos = end + 1;
    }
    return 0;
}

namespace {

bool IsTokenChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether the line from `at` (up to `end`, or the end of what came) can be
// a header, "Name: value": audio or text has other bytes before its first colon.
bool MayBeHeaderLine(const std::string& body, size_t at, size_t end) {
    size_t i = at;
    while (i < end && IsTokenChar(body[i])) ++i;
    if (i == end) return end == body.size();   // a name still arriving, or a line of it alone
    return i > at && body[i] == ':';
}

} // namespace

IcyHead FindIcyHead(const std::string& body, std::string* headerList, size_t* headBytes) {
    const size_t start = std::min<size_t>(body.size(), 4);
    // Compares only as many bytes as have come, so "IC" still passes as a possible status line and
    // ends in NeedMore.
    const bool statusLine = body.compare(0, start, "ICY ", start) == 0;
    if (!statusLine && !body.empty() && !IsTokenChar(body[0])) return IcyHead::None;
    std::string list;
    // "ICY 200 OK\r\nicy-name:x\r\n\r\n" gives the two lines, each with its NUL, one more NUL to
    // close the list, and headBytes 26.
    for (size_t at = 0;;) {
        const size_t end = body.find('\n', at);
        const size_t lineEnd = end == std::string::npos ? body.size()
                               : end > at && body[end - 1] == '\r' ? end - 1 : end;
        // The status line is exempt, having a space where a header name would go on. An unfinished
        // last line is tested too, so audio is turned down without waiting for a line feed.
        if (!(at == 0 && statusLine) && lineEnd > at && !MayBeHeaderLine(body, at, lineEnd)) return IcyHead::None;
        if (end == std::string::npos || end >= kMaxIcyHeadBytes)
            return body.size() >= kMaxIcyHeadBytes ? IcyHead::None : IcyHead::NeedMore;
        if (lineEnd == at) {   // the blank line ends the head
            if (list.empty()) return IcyHead::None;
            *headerList = list + '\0';
            *headBytes = end + 1;
            return IcyHead::Found;
        }
        list.append(body, at, lineEnd - at);
        list += '\0';
        at = end + 1;
    }
}

} // namespace bassnet
