// The tags of an MP4 file on disk: its moov box read once and handed to the
// pure parsers (mp4_tags.h); iTunes items as BASS_TAG_MP4, Nero chapters as
// the CHAP frames of a BASS_TAG_ID3V2 block.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "bass.h"
#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/aac/mp4_tags.h"
#include "platform/bass/tag_store.h"

namespace bassaac {

void ReadMp4Tags(const std::wstring& path, bass_standin::TagStore& tags) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER fileSize{};
    GetFileSizeEx(h, &fileSize);
    int64_t at = 0;
    while (at + 8 <= fileSize.QuadPart) {
        unsigned char head[16];
        DWORD got = 0;
        LARGE_INTEGER pos;
        pos.QuadPart = at;
        if (!SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) || !ReadFile(h, head, 16, &got, nullptr) || got < 8) break;
        uint64_t size = uint64_t(head[0]) << 24 | head[1] << 16 | head[2] << 8 | head[3];
        int header = 8;
        if (size == 1 && got >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | head[i];
            header = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize.QuadPart - at);
        }
        // Unsigned: a 64-bit size of 2^63 or more must not pass as negative.
        if (size < uint64_t(header) || size > uint64_t(fileSize.QuadPart - at)) break;
        if (memcmp(head + 4, "moov", 4) == 0 && size < 256u * 1024 * 1024) {
            std::string moov(size_t(size) - header, '\0');
            pos.QuadPart = at + header;
            DWORD read = 0;
            if (SetFilePointerEx(h, pos, nullptr, FILE_BEGIN) &&
                ReadFile(h, moov.data(), DWORD(moov.size()), &read, nullptr) && read == moov.size()) {
                const std::string list = Mp4TagListFromMoov(moov);
                if (!list.empty()) tags.set(BASS_TAG_MP4, list);
                const std::string chapters = Id3ChapterTag(Mp4ChaptersFromMoov(moov));
                if (!chapters.empty()) tags.set(BASS_TAG_ID3V2, chapters);
            }
            break;
        }
        at += int64_t(size);
    }
    CloseHandle(h);
}

} // namespace bassaac
