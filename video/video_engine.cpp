// The player instance, its event thread and the playback operations. Every
// engine call but mpv_wait_event is made on the UI thread.
#include "video/video_engine.h"

#include <atomic>
#include <charconv>
#include <cstring>
#include <cwchar>

#include "common/file_names.h"
#include "common/text_conversion.h"
#include "video/mpv_loader.h"
#include "video/video_engine_state.h"

std::wstring MpvLoadError;

mpv_handle* MpvHandle = nullptr;

namespace {

constexpr const wchar_t* kVideoExtensions[] = {
    L".mkv", L".avi", L".mov", L".webm", L".flv", L".ts",   L".m2ts", L".vob",
    L".ogv", L".3gp", L".mpg", L".mpeg", L".m4v", L".divx", L".rmvb",
};

// -1 not tried, 1 loaded, 0 failed: the cached answer of IsMpvAvailable.
int MpvLoadState = -1;

HANDLE MpvEventThread = nullptr;
std::atomic<bool> MpvEventLoopRunning{false};
// Bumped for every player, so that an event thread left waiting on an old
// instance never takes a new one's running flag for its own.
std::atomic<unsigned> MpvPlayerGeneration{0};

// Mirrors: written by the event thread and by the UI thread (open, stop,
// destroy) with exchanges, read with loads from any thread.
std::atomic<double> MpvTimePos{0.0};
std::atomic<double> MpvDuration{0.0};
std::atomic<bool> MpvPaused{true};
std::atomic<bool> MpvIdle{true};
// The end of an item advances the playlist once, although the engine may
// report it twice (END_FILE and eof-reached). A load clears both flags; the
// item's START_FILE arms the end, and reports of the item before it (which
// the engine may still deliver after the load) count for nothing.
std::atomic<bool> MpvItemStarted{false};
std::atomic<bool> MpvEndArmed{false};

std::wstring MpvLoadedItem;

struct EventThreadStart {
    mpv_handle* handle;
    unsigned generation;
    HWND endWindow;
    UINT endMessage;
    WPARAM endWParam;
};

void ResetMirrors() {
    MpvTimePos.exchange(0.0);
    MpvDuration.exchange(0.0);
    MpvPaused.exchange(true);
    MpvIdle.exchange(true);
}

void ReportEnd(const EventThreadStart& start) {
    if (MpvItemStarted.load() && MpvEndArmed.exchange(false) && start.endWindow)
        PostMessageW(start.endWindow, start.endMessage, start.endWParam, 0);
}

void OnPropertyChange(const mpv_event_property* property, const EventThreadStart& start) {
    if (!property || !property->name || !property->data) return;
    const char* name = property->name;
    if (property->format == MPV_FORMAT_DOUBLE) {
        double value = *static_cast<const double*>(property->data);
        if (strcmp(name, "time-pos") == 0) MpvTimePos.exchange(value);
        else if (strcmp(name, "duration") == 0) MpvDuration.exchange(value);
    } else if (property->format == MPV_FORMAT_FLAG) {
        bool value = *static_cast<const int*>(property->data) != 0;
        if (strcmp(name, "pause") == 0) MpvPaused.exchange(value);
        else if (strcmp(name, "idle-active") == 0) MpvIdle.exchange(value);
        else if (strcmp(name, "eof-reached") == 0) {
            if (value) ReportEnd(start);
            else if (MpvItemStarted.load()) MpvEndArmed.exchange(true);  // back from the end: a new end counts
        }
    }
}

// Mirrors the engine's reports until told to stop or the engine shuts down.
// Touches only its own instance, the atomics and the window it reports to.
DWORD WINAPI MpvEventThreadProc(void* parameter) {
    EventThreadStart start = *static_cast<EventThreadStart*>(parameter);
    delete static_cast<EventThreadStart*>(parameter);
    while (MpvEventLoopRunning.load() && MpvPlayerGeneration.load() == start.generation) {
        // No time-out: an idle engine's thread sleeps until an event comes,
        // and DestroyMpvPlayer wakes it to end.
        mpv_event* event = Mpv.wait_event(start.handle, -1);
        if (!event || event->event_id == MPV_EVENT_NONE) continue;
        switch (event->event_id) {
        case MPV_EVENT_SHUTDOWN:
            if (MpvPlayerGeneration.load() == start.generation) MpvEventLoopRunning.exchange(false);
            return 0;
        case MPV_EVENT_START_FILE:
            MpvItemStarted.exchange(true);
            MpvEndArmed.exchange(true);
            break;
        case MPV_EVENT_END_FILE: {
            auto* end = static_cast<const mpv_event_end_file*>(event->data);
            if (end && end->reason == MPV_END_FILE_REASON_EOF) ReportEnd(start);
            break;
        }
        case MPV_EVENT_PROPERTY_CHANGE:
            OnPropertyChange(static_cast<const mpv_event_property*>(event->data), start);
            break;
        default: break;
        }
    }
    return 0;
}

void SetOption(const char* name, const char* value) { Mpv.set_option_string(MpvHandle, name, value); }

// "ytdl_hook-ytdl_path=" and the path with forward slashes. The option is a
// comma-separated list: a path holding a comma goes in the engine's
// "%<bytes>%" quoting, which takes the value whole.
std::string YtdlPathScriptOption(const std::wstring& ytdlpPath) {
    std::string path = WideToUtf8(ytdlpPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.find(',') != std::string::npos) path = "%" + std::to_string(path.size()) + "%" + path;
    return "ytdl_hook-ytdl_path=" + path;
}

bool Command(std::initializer_list<const char*> words) {
    if (!MpvHandle) return false;
    const char* args[8] = {};
    size_t i = 0;
    for (const char* word : words)
        if (i < 7) args[i++] = word;
    return Mpv.command(MpvHandle, args) == 0;
}

void SetFlag(const char* name, bool on) {
    if (!MpvHandle) return;
    int flag = on ? 1 : 0;
    Mpv.set_property(MpvHandle, name, MPV_FORMAT_FLAG, &flag);
}

bool LoadItem(const std::wstring& item) {
    if (!MpvHandle) return false;
    MpvIdle.exchange(false);
    MpvItemStarted.exchange(false);
    MpvEndArmed.exchange(false);
    MpvLoadedItem = item;
    std::string utf8 = WideToUtf8(item);
    return Command({"loadfile", utf8.c_str()});
}

}  // namespace

std::string FormatMpvSeconds(double seconds) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer) - 1, seconds, std::chars_format::fixed, 1);
    if (result.ec != std::errc()) return "0.0";
    return std::string(buffer, result.ptr);
}

std::string MpvStringProperty(const char* name, bool* present) {
    if (present) *present = false;
    if (!MpvHandle) return std::string();
    char* value = Mpv.get_property_string(MpvHandle, name);
    if (!value) return std::string();
    std::string copy = value;
    Mpv.free(value);
    if (present) *present = true;
    return copy;
}

bool IsMpvAvailable() {
    if (MpvLoadState < 0) MpvLoadState = LoadMpv() ? 1 : 0;
    return MpvLoadState == 1;
}

bool IsVideoExtension(const std::wstring& path) { return HasExtension(path, kVideoExtensions); }

bool IsVideoFile(const std::wstring& path) { return IsMpvAvailable() && IsVideoExtension(path); }

bool HasMpvPlayer() { return MpvHandle != nullptr; }

bool CreateMpvPlayer(const MpvPlayerHost& host) {
    if (MpvHandle) return true;
    if (!LoadMpv()) return false;
    MpvHandle = Mpv.create();
    if (!MpvHandle) return false;
    int64_t window = static_cast<int64_t>(reinterpret_cast<intptr_t>(host.videoWindow));
    Mpv.set_option(MpvHandle, "wid", MPV_FORMAT_INT64, &window);
    SetOption("vo", "gpu");
    SetOption("hwdec", "auto");
    SetOption("keep-open", "yes");
    SetOption("input-default-bindings", "no");
    SetOption("input-vo-keyboard", "no");
    SetOption("osd-level", "1");
    SetOption("ytdl", "yes");
    if (!host.ytdlpPath.empty()) SetOption("script-opts", YtdlPathScriptOption(host.ytdlpPath).c_str());
    SetOption("cache", "yes");
    SetOption("demuxer-max-bytes", "150MiB");
    SetOption("sub-auto", "fuzzy");
    if (Mpv.initialize(MpvHandle) < 0) {
        Mpv.destroy(MpvHandle);
        MpvHandle = nullptr;
        return false;
    }
    Mpv.observe_property(MpvHandle, 0, "time-pos", MPV_FORMAT_DOUBLE);
    Mpv.observe_property(MpvHandle, 0, "duration", MPV_FORMAT_DOUBLE);
    Mpv.observe_property(MpvHandle, 0, "pause", MPV_FORMAT_FLAG);
    Mpv.observe_property(MpvHandle, 0, "idle-active", MPV_FORMAT_FLAG);
    Mpv.observe_property(MpvHandle, 0, "eof-reached", MPV_FORMAT_FLAG);
    unsigned generation = MpvPlayerGeneration.fetch_add(1) + 1;
    MpvEventLoopRunning.exchange(true);
    auto* start = new EventThreadStart{MpvHandle, generation, host.endWindow, host.endMessage, host.endWParam};
    MpvEventThread = CreateThread(nullptr, 0, MpvEventThreadProc, start, 0, nullptr);
    if (!MpvEventThread) delete start;  // without it the mirrors stay as they are
    return true;
}

void DestroyMpvPlayer() {
    if (!MpvHandle) return;
    MpvEventLoopRunning.exchange(false);
    bool threadEnded = true;
    if (MpvEventThread) {
        Mpv.wakeup(MpvHandle);
        threadEnded = WaitForSingleObject(MpvEventThread, 3000) == WAIT_OBJECT_0;
        CloseHandle(MpvEventThread);
        MpvEventThread = nullptr;
    }
    // A thread still inside mpv_wait_event would wait on a freed instance:
    // the instance is then left to the end of the process.
    if (threadEnded) Mpv.terminate_destroy(MpvHandle);
    MpvPlayerGeneration.fetch_add(1);
    MpvHandle = nullptr;
    MpvLoadedItem.clear();
    ResetMirrors();
}

bool OpenMpvFile(const std::wstring& path) { return LoadItem(path); }
bool OpenMpvUrl(const std::wstring& address) { return LoadItem(address); }
const std::wstring& GetMpvLoadedItem() { return MpvLoadedItem; }

void StopMpv() {
    if (!MpvHandle) return;
    Command({"stop"});
    MpvLoadedItem.clear();
    MpvTimePos.exchange(0.0);
    MpvDuration.exchange(0.0);
    MpvIdle.exchange(true);
}

void PauseMpv() { SetFlag("pause", true); }
void ResumeMpv() { SetFlag("pause", false); }
void ToggleMpvPause() { SetFlag("pause", !MpvPaused.load()); }

void SeekMpvRelative(double seconds) {
    std::string offset = FormatMpvSeconds(seconds);
    Command({"seek", offset.c_str(), "relative"});
}

void SeekMpvAbsolute(double seconds) {
    std::string position = FormatMpvSeconds(seconds);
    Command({"seek", position.c_str(), "absolute"});
}

double GetMpvPosition() { return MpvTimePos.load(); }
double GetMpvDuration() { return MpvDuration.load(); }
bool IsMpvPaused() { return MpvHandle && MpvPaused.load() && !MpvIdle.load(); }
bool IsMpvPlaying() { return MpvHandle && !MpvPaused.load() && !MpvIdle.load(); }

std::wstring GetMpvMediaTitle() { return Utf8ToWide(MpvStringProperty("media-title", nullptr)); }

void SetMpvVolume(float volume) {
    if (!MpvHandle) return;
    double value = static_cast<double>(volume) * 100.0;
    Mpv.set_property(MpvHandle, "volume", MPV_FORMAT_DOUBLE, &value);
}

void SetMpvMute(bool mute) { SetFlag("mute", mute); }

void SetMpvAudioOnly(bool audioOnly) {
    if (!MpvHandle) return;
    Mpv.set_property_string(MpvHandle, "vid", audioOnly ? "no" : "auto");
}

bool MpvCommand(std::initializer_list<const char*> words) { return Command(words); }
