#pragma once
// Shoutcast/Icecast in-band metadata. With "Icy-MetaData: 1" a server that
// answers "icy-metaint: N" inserts, after every N bytes of audio, one length
// byte L and then L x 16 bytes of metadata text (StreamTitle='...';), padded
// with NULs; L = 0 means "no change". This splits such a body back into the
// audio bytes and the metadata texts, fed in chunks of any size. Pure code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bassnet {

class IcyDeinterleaver {
public:
    // interval 0: the body carries no metadata, every byte is audio.
    explicit IcyDeinterleaver(size_t interval) : interval_(interval), untilMeta_(interval) {}

    // Appends the audio bytes of `data` to `audio` and every metadata block
    // completed within it to `metadata` (trailing NULs removed; empty blocks
    // are skipped).
    void feed(const uint8_t* data, size_t size, std::string& audio, std::vector<std::string>& metadata);

private:
    enum class State { Audio, Length, Text };
    size_t interval_;
    size_t untilMeta_;
    State state_ = State::Audio;
    size_t textLeft_ = 0;
    std::string text_;
};

// The value of "icy-metaint" in a header list (NUL-separated lines), 0 when
// absent or not a positive number.
size_t IcyMetaInterval(const std::string& headerList);

// A SHOUTcast 1 server answers "ICY 200 OK" and its headers, which an HTTP
// library that knows no such status line may hand over as the start of the
// body, with or without the status line (Wine's WinINet takes the status
// line and leaves the headers). The head at the start of `body`: Found with
// its lines as a header list ("line\0line\0\0", the status line first when
// the body holds it) and the size of the head in `body`, its blank line
// included; NeedMore when the head may go on past what `body` holds; None
// when `body` begins with no such head.
enum class IcyHead { None, NeedMore, Found };
constexpr size_t kMaxIcyHeadBytes = 16 * 1024;   // a longer head is none
IcyHead FindIcyHead(const std::string& body, std::string* headerList, size_t* headBytes);

} // namespace bassnet
