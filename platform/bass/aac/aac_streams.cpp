// bass_aac's entry points: AAC/MP4 files and AAC network streams, decoded by
// FFmpeg (platform/bass/ffmpeg), so they play the same on every Windows.
#include <windows.h>

#include <string>

#include "bass.h"
#include "platform/bass/engine.h"
#include "platform/bass/ffmpeg/ffmpeg_decoder.h"
#include "platform/bass/net/net_stream.h"
#include "platform/bass/text_args.h"

namespace bassaac {
namespace {

// Exports the BASS_AAC and BASS_MP4 entry points as thin wrappers. The two file functions share
// OpenAacFile, which checks the engine and the arguments, opens a decoder and turns it into a
// stream. The URL function passes its arguments to bassnet::OpenNetStream. Failures become a zero
// handle.
HSTREAM OpenAacFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
    if (!bass_standin::EngineInitialised()) return bass_standin::Fail(BASS_ERROR_INIT, HSTREAM(0));
    // Only a whole file given by name is supported. With mem set, file would point at data, so
    // this must come before it is read as a path.
    if (mem || offset != 0 || length != 0) return bass_standin::Fail(BASS_ERROR_NOTAVAIL, HSTREAM(0));
    if (!file) return bass_standin::Fail(BASS_ERROR_FILEOPEN, HSTREAM(0));
    const std::wstring path = bass_standin::WideTextArg(file, flags);
    int error = BASS_ERROR_FILEFORM;
    auto decoder = bassffmpeg::OpenAacFileDecoder(path, &error);
    if (!decoder) return bass_standin::Fail(error, HSTREAM(0));
    // BASS_UNICODE describes the path argument, which is already converted, so the stream is
    // created without it.
    return bass_standin::CreateDecoderStream(std::move(decoder), flags & ~DWORD(BASS_UNICODE),
                                             bass_standin::Utf8OfWide(path.c_str()));
}

} // namespace
} // namespace bassaac

// The function-level try keeps C++ exceptions from crossing the C interface to the caller.
extern "C" HSTREAM WINAPI BASS_AAC_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                                    DWORD flags) try {
    return bassaac::OpenAacFile(mem, file, offset, length, flags);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

// Uses the same opener as BASS_AAC_StreamCreateFile, so both names accept the same files.
extern "C" HSTREAM WINAPI BASS_MP4_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length,
                                                    DWORD flags) try {
    return bassaac::OpenAacFile(mem, file, offset, length, flags);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}

// The checks in OpenAacFile do not run here. AacOnly tells OpenNetStream which formats to allow.
extern "C" HSTREAM WINAPI BASS_AAC_StreamCreateURL(const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc,
                                                   void* user) try {
    return bassnet::OpenNetStream(url, offset, flags, proc, user, bassnet::NetFormats::AacOnly);
} catch (...) {
    return bass_standin::EntryFailed(HSTREAM(0));
}
