// Recording of what plays: an encoder on OutputStream, tapping the chain
// before the gain stage, so volume and mute never reach the file. UI thread.
#include "app/recording/recording.h"

#include <shlobj.h>
#include <windows.h>

#include <ctime>

#include "app/playing/audio_output.h"
#include "app/program/text_helpers.h"
#include "app/recording/recording_file_name.h"
#include "app/status/status_bar.h"
#include "bass.h"
#include "settings/localization.h"
#include "settings/settings.h"
#include "speech/speech_queue.h"

namespace {

// The encoder of the running recording; 0 when none. AUTOFREE ends it
// together with OutputStream, and handles are never reused, so a stale value
// only ever reads as inactive.
HENCODE RecordingEncoder = 0;
// The folder the running recording writes into, for the notice of a write
// that failed, and its file, removed when it ends with nothing in it.
std::wstring RecordingFolderInUse;
std::wstring RecordingFileInUse;
// A ToggleRecording call runs (its message boxes run modal loops that
// dispatch timers and tray commands).
bool ToggleBusy = false;

constexpr wchar_t kCaption[] = L"Quavelle";

std::wstring RecordingFolder() {
    if (!Recording.Path.empty()) return Recording.Path;
    wchar_t folder[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, SHGFP_TYPE_CURRENT, folder))) return folder;
    DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    return length > 0 && length < MAX_PATH ? folder : L"";
}

std::wstring RecordingPath(const std::wstring& folder, int format) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + BuildRecordingFileName(format);
}

HENCODE StartWavEncoder(DWORD stream, const std::wstring& path) {
    return BASS_Encode_StartPCMFile(stream, BASS_UNICODE | BASS_ENCODE_AUTOFREE | BASS_ENCODE_FP_16BIT, path.c_str());
}

// 0 when the encoder of that format does not start (WAV included).
HENCODE StartEncoder(DWORD stream, int format, const std::wstring& path) {
    const DWORD flags = BASS_UNICODE | BASS_ENCODE_AUTOFREE;
    wchar_t options[64] = {};
    switch (format) {
    case 1:
        swprintf(options, 64, L"--preset cbr %d", Recording.Bitrate);
        return BASS_Encode_MP3_StartFile(stream, options, flags, path.c_str());
    case 2:
        swprintf(options, 64, L"--bitrate %d", Recording.Bitrate);
        return BASS_Encode_OGG_StartFile(stream, options, flags, path.c_str());
    case 3: return BASS_Encode_FLAC_StartFile(stream, nullptr, flags | BASS_ENCODE_FP_16BIT, path.c_str());
    default: return StartWavEncoder(stream, path);
    }
}

const char* FallbackText(int format) {
    switch (format) {
    case 1: return "MP3 encoding failed.\nFalling back to WAV format.";
    case 2: return "OGG encoding failed.\nFalling back to WAV format.";
    default: return "FLAC encoding failed.\nFalling back to WAV format.";
    }
}

// Stops the encoder; a recording that took in nothing (its stream paused
// all along) leaves no file. One whose encoder went with its stream already
// cannot tell: its file stays.
void EndRecording() {
    if (RecordingEncoder) {
        const QWORD taken = BASS_Encode_GetCount(RecordingEncoder, BASS_ENCODE_COUNT_IN);
        BASS_Encode_Stop(RecordingEncoder);
        if (taken == 0) DeleteFileW(RecordingFileInUse.c_str());
    }
    RecordingEncoder = 0;
}

void StartRecording() {
    // A stopped stream plays nothing until it starts again from its start:
    // a recording of it would be an empty file.
    if (!OutputStream || BASS_ChannelIsActive(OutputStream) == BASS_ACTIVE_STOPPED) {
        SayTranslated("Nothing to record");
        return;
    }
    std::wstring folder = RecordingFolder();
    if (!folder.empty()) CreateDirectoryW(folder.c_str(), nullptr);
    int format = Recording.Format;
    std::wstring path = RecordingPath(folder, format);
    BASS_CHANNELINFO info = {};
    if (!BASS_ChannelGetInfo(OutputStream, &info)) {
        SayTranslated("Cannot get stream info");
        return;
    }
    HENCODE encoder = StartEncoder(OutputStream, format, path);
    if (!encoder && format >= 1 && format <= 3) {
        MessageBoxW(GetMessageBoxOwner(), TranslateText(FallbackText(format)), kCaption, MB_OK | MB_ICONWARNING);
        // The box ran a modal loop: what plays may have changed meanwhile.
        if (!OutputStream) {
            SayTranslated("Nothing to record");
            return;
        }
        path = RecordingPath(folder, 0);
        encoder = StartWavEncoder(OutputStream, path);
    }
    if (!encoder) {
        std::wstring text = FillCount(TranslateText("Failed to start recording (error %d)"), BASS_ErrorGetCode(), 256);
        MessageBoxW(GetMessageBoxOwner(), text.c_str(), kCaption, MB_OK | MB_ICONERROR);
        return;
    }
    RecordingEncoder = encoder;
    RecordingFolderInUse = folder;
    RecordingFileInUse = path;
    SayTranslated("Recording started");
    UpdateStatusBar();
}

}  // namespace

bool IsRecording() {
    return RecordingEncoder != 0 && BASS_Encode_IsActive(RecordingEncoder) != BASS_ACTIVE_STOPPED;
}

void ToggleRecording() {
    if (ToggleBusy) return;
    ToggleBusy = true;
    try {
        if (IsRecording()) {
            StopRecording();
        } else {
            // An encoder that ended with its stream is only forgotten.
            EndRecording();
            StartRecording();
        }
    } catch (...) {
        // Out of memory while building texts: nothing more is started.
    }
    ToggleBusy = false;
}

void StopRecording() {
    if (!IsRecording()) {
        RecordingEncoder = 0;
        return;
    }
    EndRecording();
    try {
        SayTranslated("Recording stopped");
    } catch (...) {
        // The recording has stopped; only its announcement is lost.
    }
    UpdateStatusBar();
}

void EndRecordingWithStream() {
    // Still set: the recording ends with its stream (the next track, a
    // station stopped, a device switch), not by the key. The user hears it,
    // so the next press of the key starts a recording, as they will expect.
    if (!RecordingEncoder) return;
    EndRecording();
    try {
        SayTranslated("Recording stopped");
    } catch (...) {
        // Only the announcement is lost.
    }
}

void WatchRecording() {
    // Its stream still lives (a freed one clears the encoder first), so the
    // encoder ended by itself: a write failed, most likely on a full disk.
    // The file keeps what was written; the user hears why it stopped.
    if (!RecordingEncoder || BASS_Encode_IsActive(RecordingEncoder) != BASS_ACTIVE_STOPPED) return;
    RecordingEncoder = 0;
    try {
        std::wstring text = TranslateText("Recording stopped: cannot write to %ls. The disk may be full.");
        const size_t at = text.find(L"%ls");
        if (at != std::wstring::npos) text.replace(at, 3, RecordingFolderInUse);
        SpeakWide(text, true);
    } catch (...) {
        // Only the announcement is lost.
    }
    UpdateStatusBar();
}

std::wstring BuildRecordingFileName(int format) {
    std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (localtime_s(&local, &now) != 0) local = {};  // formatted as 1970-01-01
    return ExpandRecordingFileName(Recording.Template, local, format);
}
