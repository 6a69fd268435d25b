// bass_aac's entry points: AAC/MP4 files and AAC network streams.
#include <windows.h>

#include <string>

#include "bass.h"
#include "platform/bass/aac/aac_decoder.h"
#include "platform/bass/engine.h"
#include "platform/bass/net/net_stream.h"

namespace bassaac {

AacContainer SniffAacContainer(const unsigned char* b, size_t n) {
    size_t at = 0;
    // An ID3v2 tag may stand before ADTS frames.
    if (n >= 10 && b[0] == 'I' && b[1] == 'D' && b[2] == '3') {
        at = 10 + (size_t(b[6] & 0x7f) << 21 | size_t(b[7] & 0x7f) << 14 | size_t(b[8] & 0x7f) << 7 | (b[9] & 0x7f));
    }
    if (n >= 8 && b[4] == 'f' && b[5] == 't' && b[6] == 'y' && b[7] == 'p') return AacContainer::Mp4;
    if (at + 2 <= n && b[at] == 0xFF && (b[at + 1] & 0xF6) == 0xF0) return AacContainer::Adts;
    return AacContainer::None;
}

namespace {

HSTREAM OpenAacFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (!bass_standin::EngineInitialised()) return bass_standin::Fail(BASS_ERROR_INIT, HSTREAM(0));
    if (mem || offset != 0 || length != 0) return bass_standin::Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (!file) return bass_standin::Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    std::wstring path;
    if (flags & BASS_UNICODE) {
        path = static_cast<const wchar_t*>(file);
    } else {
        const char* narrow = static_cast<const char*>(file);
        const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
        path.assign(size_t(n > 0 ? n - 1 : 0), L'\0');
        if (n > 1) MultiByteToWideChar(CP_ACP, 0, narrow, -1, path.data(), n);
    }
    int error = BASS_ERROR_FILEFORM;
    auto decoder = OpenAacFileDecoder(path, &error);
    if (!decoder) return bass_standin::Fail(error, HSTREAM(0));
    std::string name;
    const int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n > 1) {
        name.assign(size_t(n - 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, name.data(), n, nullptr, nullptr);
    }
    return bass_standin::CreateDecoderStream(std::move(decoder), flags & ~DWORD(BASS_UNICODE), name);
}

} // namespace
} // namespace bassaac

extern "C" HSTREAM WINAPI BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                                    DWORD flags) try {
    return bassaac::OpenAacFile(mem, file, offset, length, flags);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

extern "C" HSTREAM WINAPI BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                                    DWORD flags) try {
    return bassaac::OpenAacFile(mem, file, offset, length, flags);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

extern "C" HSTREAM WINAPI BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                                   void* user) try {
    return bassnet::OpenNetStream(url, offset, flags, proc, user, bassnet::NetFormats::AacOnly);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}
