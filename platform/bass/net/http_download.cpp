#include "platform/bass/net/http_download.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/bass/id3v2_tag.h"
#include "platform/bass/net/icy_metadata.h"

namespace bassnet {
namespace {

constexpr size_t kMaxId3Bytes = 16 << 20;

// An Ogg body's length in frames from its last page (Opus: less the pre-skip).
int64_t OggLength(const NetBuffer& buffer) {
    const std::string head = buffer.Peek(64);
    if (head.compare(0, 4, "OggS") != 0) return -1;
    int64_t granule = buffer.LastOggGranule(70000);
    if (granule <= 0) return -1;
    const size_t opusHead = head.find("OpusHead");
    if (opusHead != std::string::npos && opusHead + 12 <= head.size())
        granule -= uint8_t(head[opusHead + 10]) | uint8_t(head[opusHead + 11]) << 8;
    return granule > 0 ? granule : -1;
}

// A failed read: the server kept silent for the network time-out, or the
// connection broke.
DownloadEnd FailedReadEnd() {
    return GetLastError() == ERROR_INTERNET_TIMEOUT ? DownloadEnd::TimedOut : DownloadEnd::Cut;
}

} // namespace

void HttpDownloadLoop(std::shared_ptr<DownloadState> st) {
    DownloadEnd how = DownloadEnd::Cut;
    try {
        HINTERNET request = st->conn->request;
        if (st->passHeaders) st->CallProc(st->conn->headerList.data(), 0);
        IcyDeinterleaver icy(IcyMetaInterval(st->conn->headerList));
        std::vector<uint8_t> chunk(16384);
        std::string audio, head;
        std::vector<std::string> metadata;
        bool headDone = false;
        // One piece of the body as it came; false once the buffer was closed.
        auto take = [&](const uint8_t* bytes, size_t size) {
            st->received += int64_t(size);
            st->CallProc(bytes, DWORD(size));
            audio.clear();
            metadata.clear();
            icy.feed(bytes, size, audio, metadata);
            if (!metadata.empty()) {
                st->liveTags->set(BASS_TAG_META, metadata.back() + '\0');
                st->metaCount += int(metadata.size());
            }
            if (!headDone) {
                // Collect the start of the body until a whole ID3v2 tag (if any) is in.
                head.append(audio, 0, std::min(audio.size(), kMaxId3Bytes - std::min(head.size(), kMaxId3Bytes)));
                if (head.size() >= 10) {
                    const size_t size = size_t(bass_standin::Id3v2TagSize(reinterpret_cast<const unsigned char*>(head.data()),
                                                                          head.size(), bass_standin::Id3v2Extent::WithFooter));
                    if (size == 0) {
                        headDone = true;
                    } else if (head.size() >= size) {
                        st->liveTags->set(BASS_TAG_ID3V2, head.substr(0, size) + std::string(16, '\0'));
                        st->id3Bytes = int64_t(size);
                        headDone = true;
                    } else if (head.size() >= kMaxId3Bytes) {
                        headDone = true;
                    }
                    if (headDone) std::string().swap(head);
                }
            }
            return audio.empty() || st->buffer->Append(audio.data(), audio.size());
        };
        const std::string& early = st->conn->bodyStart;
        bool open = early.empty() || take(reinterpret_cast<const uint8_t*>(early.data()), early.size());
        while (open) {
            // What has arrived, not a whole chunk: a read of a full chunk would
            // wait for it (a slow stream's bytes would come seconds late).
            DWORD available = 0, got = 0;
            if (!request || !InternetQueryDataAvailable(request, &available, 0, 0)) {
                how = FailedReadEnd();
                break;
            }
            const DWORD want = available == 0 ? 1 : std::min<DWORD>(available, DWORD(chunk.size()));
            if (!InternetReadFile(request, chunk.data(), want, &got)) {
                how = FailedReadEnd();
                break;
            }
            if (got == 0) {
                // The server closed the body: whole unless it declared more.
                const int64_t declared = st->conn->contentLength;
                how = declared >= 0 && st->received.load() < declared ? DownloadEnd::Cut : DownloadEnd::Complete;
                break;
            }
            if (st->closing) break;
            open = take(chunk.data(), got);
        }
    } catch (...) {
        how = DownloadEnd::Cut;
    }
    // The length first, then the news of the end, which tells the stream to read it.
    st->buffer->Finish(how != DownloadEnd::Complete);
    if (how == DownloadEnd::Complete && !st->closing) st->refinedLength = OggLength(*st->buffer);
    st->end = how;
    st->CallProc(nullptr, 0);
}

} // namespace bassnet
