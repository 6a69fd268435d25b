// Imitates libmpv ("libmpv-2.dll") for the player's tests: the entry points
// the video engine binds, with the ABI of the mpv/client.h header. Nothing
// is decoded or drawn; a thread of the fake's own plays each loaded item as
// a script of events (start, properties, end) that mpv_wait_event hands out.
//
// Every call is appended to "fake-mpv-log.txt" beside the library as one
// line of tab-separated fields: "T<thread id>", the function, its arguments.
// mpv_wait_event is logged only when it returns an event.
//
// Behaviour comes from "fake-mpv.txt" beside the library (read by mpv_create,
// key=value per line), from fake_mpv_control (same lines, for tests that
// load the library into their own process) and from lines appended to
// "fake-mpv-control.txt" beside it (for tests that drive another process):
//   create=fail | initialize=fail | loadfile=fail | sub-add=fail
//   stuck=1            mpv_wait_event never returns
//   play=SECONDS       a loaded item lasts this long (0: no events at all)
//   start=SECONDS      first time-pos of an item (default 0)
//   step=SECONDS       time-pos advance per tick (default 0.5)
//   tick-ms=N          ms between time-pos reports (default 50)
//   end=eof|error|none how an item ends (default eof)
//   end-events=both|end-file|eof-reached   what the end reports (default both)
//   subs=T|L;T|L       subtitle tracks: title and language, either may be empty
//   audios=T|L;...     audio tracks
//   title=TEXT         media-title
//   emit ...           (control only) one event now: "emit end-file eof|stop|
//                      quit|error|redirect|nodata", "emit property NAME
//                      double|flag|none [VALUE]", "emit shutdown"
#include <mpv/client.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Finds the library's own folder from the address of this very function, so it works in whichever
// process has loaded the fake. UNCHANGED_REFCOUNT means there is no module reference to release.
// With the library at "C:\t\libmpv-2.dll", the result is "C:\t\" plus name.
std::wstring Beside(const wchar_t* name) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Beside), &self);
    wchar_t buffer[2048];
    DWORD n = GetModuleFileNameW(self, buffer, 2048);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::mutex LogLock;
// Opens, appends and closes for each line, so another process can read the log while the player
// runs. FILE_APPEND_DATA without general write access puts each write at the end of the file. If
// the file can't be opened, the line is dropped and the call being logged goes on.
void Log(const std::string& fields) {
    std::lock_guard<std::mutex> lock(LogLock);
    HANDLE file = CreateFileW(Beside(L"fake-mpv-log.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string line = "T" + std::to_string(GetCurrentThreadId()) + "\t" + fields + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

// %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 2.0 gives "2" and
// 1234567 gives "1.23457e+06".
std::string Number(double value) {
    char buffer[64];
    snprintf(buffer, sizeof(buffer), "%g", value);
    return buffer;
}

// The id counts from 1 within its type, which leaves 0 free to mean "no track" in sid and aid.
struct Track {
    std::string type, title, lang;
    int64_t id;
};

// One shape for every kind of event; mpv_wait_event turns it into the ABI structs. hasData matters
// for property changes and end-file, where false hands the caller a null data pointer.
struct QueuedEvent {
    mpv_event_id id = MPV_EVENT_NONE;
    std::string name;            // property name
    mpv_format format = MPV_FORMAT_NONE;
    double number = 0;
    int flag = 0;
    bool hasData = true;
    mpv_end_file_reason reason = MPV_END_FILE_REASON_EOF;
};

std::string EventName(mpv_event_id id) {
    switch (id) {
    case MPV_EVENT_SHUTDOWN: return "shutdown";
    case MPV_EVENT_START_FILE: return "start-file";
    case MPV_EVENT_END_FILE: return "end-file";
    case MPV_EVENT_FILE_LOADED: return "file-loaded";
    case MPV_EVENT_PROPERTY_CHANGE: return "property-change";
    default: return "event-" + std::to_string(static_cast<int>(id));
    }
}

}  // namespace

// The calling threads, the player thread and the control poller meet here. All of them sleep on
// the one condition variable, each with its own predicate, so a change must be announced with
// notify_all: notify_one could wake a thread that has no use for it.
struct mpv_handle {
    std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, std::string> settings;
    std::deque<QueuedEvent> queue;
    // Threads now inside mpv_wait_event. EndHandle logs the number, so a test can see whether a
    // handle was destroyed during a wait. A wait caught by stuck=1 stays counted.
    std::atomic<int> waiters{0};
    bool woken = false;   // mpv_wakeup: the wait under way returns with no event
    // Storage of the event last returned, valid until the next wait.
    mpv_event current{};
    // current.data points at property or endFile, and property in turn points at propertyName and
    // at number or flag, so these must live in the handle and not on the stack of mpv_wait_event.
    mpv_event_property property{};
    mpv_event_end_file endFile{};
    std::string propertyName;
    double number = 0;
    int flag = 0;
    // Playback run by the fake's own thread.
    std::thread player;
    std::thread controlPoller;
    bool quit = false;
    int playRequest = 0;   // bumped by loadfile; the player thread starts over
    int stopRequest = 0;   // bumped by "stop"
    // Subtitle tracks first, then audio tracks; the position here is the N of "track-list/N/...".
    std::vector<Track> tracks;
    int64_t sid = 0;       // 0 = off
    int64_t aid = 0;
    std::string title;

    // Takes no lock, because PlayerThread and mpv_wait_event call it while holding the
    // non-recursive mutex. A key that is present with an empty value gives "" and not the
    // fallback.
    std::string Setting(const char* key, const char* fallback = "") {
        auto it = settings.find(key);
        return it == settings.end() ? fallback : it->second;
    }
    // A missing or empty value gives the fallback, but text that is no number becomes 0 through
    // atof.
    double SettingNumber(const char* key, double fallback) {
        std::string value = Setting(key);
        return value.empty() ? fallback : atof(value.c_str());
    }
    // Takes the lock itself, so the caller must not hold it; PlayerThread releases its guard
    // around each group of pushes for this reason.
    void Push(const QueuedEvent& event) {
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(event);
        }
        changed.notify_all();
    }
    void PushProperty(const char* name, double value) {
        QueuedEvent e;
        e.id = MPV_EVENT_PROPERTY_CHANGE;
        e.name = name;
        e.format = MPV_FORMAT_DOUBLE;
        e.number = value;
        Push(e);
    }
    void PushFlag(const char* name, bool value) {
        QueuedEvent e;
        e.id = MPV_EVENT_PROPERTY_CHANGE;
        e.name = name;
        e.format = MPV_FORMAT_FLAG;
        e.flag = value ? 1 : 0;
        Push(e);
    }
    void PushEnd(mpv_end_file_reason reason) {
        QueuedEvent e;
        e.id = MPV_EVENT_END_FILE;
        e.reason = reason;
        Push(e);
    }
};

namespace {

// Guards both Handles and Outstanding.
std::mutex HandlesLock;
// Nothing is removed from here, since ended handles are kept; the last entry is the newest
// instance even after it was destroyed.
std::vector<mpv_handle*> Handles;
std::set<void*> Outstanding;  // strings handed out and not yet freed

mpv_handle* Last() {
    std::lock_guard<std::mutex> lock(HandlesLock);
    return Handles.empty() ? nullptr : Handles.back();
}

// Rebuilds tracks and title from the settings and leaves sid and aid as they are. Once the
// handle's threads run, the caller must hold the lock. "subs=English|en;|de" gives sub 1 with
// title "English" and language "en", and sub 2 with no title and language "de".
void ApplyTracks(mpv_handle* h) {
    h->tracks.clear();
    for (const char* type : {"sub", "audio"}) {
        std::string list = h->Setting(strcmp(type, "sub") == 0 ? "subs" : "audios");
        int64_t typeId = 0;
        size_t start = 0;
        // The test for an empty list is needed because start <= size would otherwise yield one
        // nameless track. The same condition makes a trailing ';' count: in "A|en;" start reaches
        // 5, the size, and a second track with empty title and language is added.
        while (!list.empty() && start <= list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string entry = list.substr(start, end - start);
            start = end + 1;
            size_t bar = entry.find('|');
            // Without a '|' the whole entry is the title and the language stays empty.
            Track t{type, entry.substr(0, bar), bar == std::string::npos ? "" : entry.substr(bar + 1), ++typeId};
            h->tracks.push_back(t);
        }
    }
    h->title = h->Setting("title");
}

// The fake's own thread: plays each loaded item as events.
void PlayerThread(mpv_handle* h) {
    std::unique_lock<std::mutex> guard(h->lock);
    // The thread compares the request counters with the values it last handled. Two loadfile calls
    // made before it wakes move playRequest from 0 to 2, and it plays one item, not two.
    int seenPlay = 0, seenStop = 0;
    for (;;) {
        h->changed.wait(guard, [&] { return h->quit || h->playRequest != seenPlay || h->stopRequest != seenStop; });
        if (h->quit) return;
        // Stop is looked at before play, so when both are pending the end of the old item is
        // reported before the new one starts. A stop is reported even if nothing was playing.
        if (h->stopRequest != seenStop) {
            seenStop = h->stopRequest;
            guard.unlock();
            h->PushEnd(MPV_END_FILE_REASON_STOP);
            h->PushFlag("idle-active", true);
            guard.lock();
            continue;
        }
        // The request is marked as handled before the length is checked, so with play=0 a later
        // play=SECONDS has no effect until the next loadfile.
        seenPlay = h->playRequest;
        double length = h->SettingNumber("play", 0);
        if (length <= 0) continue;
        // The scenario is read once per item under the lock; control lines that arrive during
        // playback change these values for the next item only.
        double pos = h->SettingNumber("start", 0), step = h->SettingNumber("step", 0.5);
        int tick = static_cast<int>(h->SettingNumber("tick-ms", 50));
        std::string end = h->Setting("end", "eof"), endEvents = h->Setting("end-events", "both");
        guard.unlock();
        QueuedEvent start;
        start.id = MPV_EVENT_START_FILE;
        start.hasData = false;
        h->Push(start);
        h->PushFlag("idle-active", false);
        QueuedEvent loaded;
        loaded.id = MPV_EVENT_FILE_LOADED;
        loaded.hasData = false;
        h->Push(loaded);
        h->PushProperty("duration", length);
        h->PushFlag("pause", false);
        h->PushFlag("eof-reached", false);
        guard.lock();
        bool interrupted = false;
        // With play=2 and the defaults this reports 0, 0.5, 1 and 1.5; the final 2 comes after the
        // loop. A start at or past the length skips the loop, and step=0 holds the position until
        // a loadfile, a stop or the end of the handle.
        while (pos < length) {
            guard.unlock();
            h->PushProperty("time-pos", pos);
            guard.lock();
            // This wait is the tick and also the way out: a new request or quit ends it at once,
            // while other notifications, such as queued events, leave the predicate false and the
            // tick runs on.
            if (h->changed.wait_for(guard, std::chrono::milliseconds(tick),
                                    [&] { return h->quit || h->playRequest != seenPlay || h->stopRequest != seenStop; })) {
                interrupted = true;
                break;
            }
            pos += step;
        }
        // An interrupted item reports no end here. The top of the loop sees the changed counter
        // and sends the stop events or starts the next item, so a loadfile over a playing item
        // gives no end-file for the old one. With end=none the last position stays below the
        // length.
        if (interrupted || end == "none") continue;
        guard.unlock();
        h->PushProperty("time-pos", length);
        // With end-events=both the eof-reached flag comes before end-file, also for end=error.
        if (endEvents != "end-file") h->PushFlag("eof-reached", true);
        if (endEvents != "eof-reached")
            h->PushEnd(end == "error" ? MPV_END_FILE_REASON_ERROR : MPV_END_FILE_REASON_EOF);
        guard.lock();
    }
}

// Only the first '=' splits, so "title=a=b" sets title to "a=b". A later line replaces an earlier
// one with the same key; lines that are empty, start with '#' or lack '=' are skipped. Takes no
// lock itself.
void ReadSettings(mpv_handle* h, const std::string& text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        h->settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
}

// A missing file reads as empty text, so the fake runs on its defaults without one. Sharing for
// writing lets a test keep the file open while it appends.
std::string ReadWholeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

// "emit ..." as an event; false for a line that names none.
bool ParseEvent(const std::string& text, QueuedEvent& e) {
    char what[32] = {}, name[64] = {}, kind[16] = {};
    double value = 0;
    // The offset 5 skips "emit ", which ApplyControl has already checked. The widths leave room
    // for the terminator in each buffer, and the field count tells which arguments were given.
    int fields = sscanf(text.c_str() + 5, "%31s %63s %15s %lf", what, name, kind, &value);
    if (strcmp(what, "shutdown") == 0) {
        e.id = MPV_EVENT_SHUTDOWN;
        e.hasData = false;
    } else if (strcmp(what, "end-file") == 0 && fields >= 2) {
        e.id = MPV_EVENT_END_FILE;
        std::string reason = name;
        // "nodata" keeps the reason at EOF but makes mpv_wait_event return the end-file event with
        // a null data pointer. An unknown word also counts as EOF, with data.
        e.hasData = reason != "nodata";
        e.reason = reason == "stop"       ? MPV_END_FILE_REASON_STOP
                   : reason == "quit"     ? MPV_END_FILE_REASON_QUIT
                   : reason == "error"    ? MPV_END_FILE_REASON_ERROR
                   : reason == "redirect" ? MPV_END_FILE_REASON_REDIRECT
                                          : MPV_END_FILE_REASON_EOF;
    } else if (strcmp(what, "property") == 0 && fields >= 3) {
        e.id = MPV_EVENT_PROPERTY_CHANGE;
        e.name = name;
        // Every kind but "double" has the flag format; "none" differs only in its null data
        // pointer. A value left out stays 0.
        e.format = strcmp(kind, "double") == 0 ? MPV_FORMAT_DOUBLE : MPV_FORMAT_FLAG;
        e.hasData = strcmp(kind, "none") != 0;
        e.number = value;
        e.flag = value != 0 ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

// Control lines: scenario settings, or "emit ..." for one event each. The
// events of one call are queued together, in order, by a thread of the
// fake's own, as the engine queues its reports.
void ApplyControl(mpv_handle* h, const std::vector<std::string>& lines) {
    std::vector<QueuedEvent> events;
    for (const std::string& text : lines) {
        QueuedEvent e;
        if (text.rfind("emit ", 0) == 0) {
            if (ParseEvent(text, e)) events.push_back(e);
            continue;
        }
        std::lock_guard<std::mutex> guard(h->lock);
        ReadSettings(h, text);
        ApplyTracks(h);
        // Wakes a wait already under way, whose predicate also looks at "stuck".
        h->changed.notify_all();
    }
    if (events.empty()) return;
    // The join keeps the captured reference to events valid and means the events are in the queue
    // when this function returns. One lock around the loop keeps the player thread's events from
    // landing between them.
    std::thread([h, &events] {
        {
            std::lock_guard<std::mutex> guard(h->lock);
            for (const QueuedEvent& e : events) h->queue.push_back(e);
        }
        h->changed.notify_all();
    }).join();
}

// Applies the lines appended to "fake-mpv-control.txt" since the last look.
void PollControlFile(mpv_handle* h) {
    // Counts lines, not bytes, so the file may only grow: after it is shortened, nothing is
    // applied until it has more lines than before. Each handle starts at 0 and so applies lines
    // that were there before it was created.
    size_t applied = 0;
    for (;;) {
        {
            // Serves as a 50 ms sleep that quit cuts short.
            std::unique_lock<std::mutex> guard(h->lock);
            if (h->changed.wait_for(guard, std::chrono::milliseconds(50), [&] { return h->quit; })) return;
        }
        std::string text = ReadWholeFile(Beside(L"fake-mpv-control.txt"));
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) break;  // a line still being written
            std::string line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            start = end + 1;
        }
        if (applied < lines.size()) {
            ApplyControl(h, std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(applied), lines.end()));
            applied = lines.size();
        }
    }
}

// Uses malloc to match the free in mpv_free, and records the pointer so that mpv_free can
// recognise it.
char* Handout(const std::string& value) {
    char* copy = static_cast<char*>(malloc(value.size() + 1));
    memcpy(copy, value.c_str(), value.size() + 1);
    std::lock_guard<std::mutex> lock(HandlesLock);
    Outstanding.insert(copy);
    return copy;
}

// An id of 0 matches nothing, as track ids start at 1. The pointer leads into h->tracks and is
// valid only until ApplyTracks rebuilds the list.
const Track* CurrentTrack(mpv_handle* h, const std::string& type) {
    int64_t want = type == "sub" ? h->sid : h->aid;
    for (const Track& t : h->tracks)
        if (t.type == type && t.id == want) return &t;
    return nullptr;
}

int64_t CountOf(mpv_handle* h, const std::string& type) {
    int64_t n = 0;
    for (const Track& t : h->tracks) n += t.type == type;
    return n;
}

}  // namespace

extern "C" {

MPV_EXPORT mpv_handle* mpv_create(void) {
    auto* h = new mpv_handle;
    // Settings and tracks are filled without the lock, which works because the handle's threads
    // start further down. For the same reason the failure path can delete the handle with no
    // thread to join.
    ReadSettings(h, ReadWholeFile(Beside(L"fake-mpv.txt")));
    Log(std::string("mpv_create") + (h->Setting("create") == "fail" ? "\tfail" : ""));
    if (h->Setting("create") == "fail") {
        delete h;
        return nullptr;
    }
    ApplyTracks(h);
    h->player = std::thread(PlayerThread, h);
    h->controlPoller = std::thread(PollControlFile, h);
    std::lock_guard<std::mutex> lock(HandlesLock);
    Handles.push_back(h);
    return h;
}

MPV_EXPORT int mpv_initialize(mpv_handle* h) {
    Log("mpv_initialize");
    return h->Setting("initialize") == "fail" ? MPV_ERROR_INVALID_PARAMETER : 0;
}

// The waiter count is logged before anything is woken. quit ends the player and the poller, but
// the predicate of mpv_wait_event ignores it, so a wait without a timeout goes on. A second call
// logs again and finds nothing to join.
static void EndHandle(mpv_handle* h, const char* name) {
    Log(std::string(name) + "\twaiters=" + std::to_string(h->waiters.load()));
    {
        // Set under the lock so that neither thread can miss it between testing its predicate and
        // going to sleep. The lock must be free again before the joins, since both threads need it
        // to see quit.
        std::lock_guard<std::mutex> guard(h->lock);
        h->quit = true;
    }
    h->changed.notify_all();
    if (h->player.joinable()) h->player.join();
    if (h->controlPoller.joinable()) h->controlPoller.join();
    // The handle itself stays: a caller that still waits on it must not crash the tests.
}

MPV_EXPORT void mpv_destroy(mpv_handle* h) { EndHandle(h, "mpv_destroy"); }
MPV_EXPORT void mpv_terminate_destroy(mpv_handle* h) { EndHandle(h, "mpv_terminate_destroy"); }

// Only logs; the option is not stored. Values of formats other than INT64 are not read and appear
// as "?".
MPV_EXPORT int mpv_set_option(mpv_handle*, const char* name, mpv_format format, void* data) {
    std::string value = format == MPV_FORMAT_INT64 ? std::to_string(*static_cast<int64_t*>(data)) : "?";
    Log(std::string("mpv_set_option\t") + name + "\t" + std::to_string(static_cast<int>(format)) + "\t" + value);
    return 0;
}

MPV_EXPORT int mpv_set_option_string(mpv_handle*, const char* name, const char* data) {
    Log(std::string("mpv_set_option_string\t") + name + "\t" + data);
    return 0;
}

// args ends with a null pointer. Playback itself is left to the player thread: loadfile and stop
// bump a counter and return at once, and the file name is only logged.
MPV_EXPORT int mpv_command(mpv_handle* h, const char** args) {
    std::string line = "mpv_command";
    for (const char** a = args; *a; ++a) line += std::string("\t") + *a;
    Log(line);
    std::string verb = args[0] ? args[0] : "";
    std::string what = args[0] && args[1] ? args[1] : "";
    if (verb == "loadfile") {
        // Fails before the counter moves, so a refused item produces no events.
        if (h->Setting("loadfile") == "fail") return MPV_ERROR_INVALID_PARAMETER;
        {
            std::lock_guard<std::mutex> guard(h->lock);
            ++h->playRequest;
        }
        h->changed.notify_all();
    } else if (verb == "stop") {
        {
            std::lock_guard<std::mutex> guard(h->lock);
            ++h->stopRequest;
        }
        h->changed.notify_all();
    } else if (verb == "sub-add") {
        // Success adds no track; the list changes only through the "subs" and "audios" settings.
        if (h->Setting("sub-add") == "fail") return MPV_ERROR_INVALID_PARAMETER;
    } else if (verb == "cycle") {
        // Subtitles cycle through "off"; audio tracks only through the tracks.
        int64_t n = CountOf(h, what);
        // With two tracks of the type, sid goes 0, 1, 2, 0, since (2 + 1) % 3 is 0, while aid goes
        // 0, 1, 2, 1, since 2 % 2 + 1 is 1. With no audio tracks aid is left alone.
        int64_t& current = what == "sub" ? h->sid : h->aid;
        if (what == "sub") current = n ? (current + 1) % (n + 1) : 0;
        else if (n) current = current % n + 1;
    }
    return 0;
}

MPV_EXPORT int mpv_command_async(mpv_handle*, uint64_t, const char**) {
    Log("mpv_command_async");
    return 0;
}

MPV_EXPORT int mpv_command_string(mpv_handle*, const char* args) {
    Log(std::string("mpv_command_string\t") + args);
    return 0;
}

// Only logs: setting "pause" neither halts the player thread nor queues a property change. A test
// that needs the change reported sends it with "emit property".
MPV_EXPORT int mpv_set_property(mpv_handle*, const char* name, mpv_format format, void* data) {
    std::string value = format == MPV_FORMAT_FLAG     ? std::to_string(*static_cast<int*>(data))
                        : format == MPV_FORMAT_DOUBLE ? Number(*static_cast<double*>(data))
                                                      : "?";
    const char* kind = format == MPV_FORMAT_FLAG ? "flag" : format == MPV_FORMAT_DOUBLE ? "double" : "other";
    Log(std::string("mpv_set_property\t") + name + "\t" + kind + "\t" + value);
    return 0;
}

MPV_EXPORT int mpv_set_property_string(mpv_handle* h, const char* name, const char* data) {
    Log(std::string("mpv_set_property_string\t") + name + "\t" + data);
    // "no" turns subtitles off and "2" selects sub 2; a word such as "auto" becomes 0 through
    // atoll. Other properties are only logged.
    if (strcmp(name, "sid") == 0) h->sid = strcmp(data, "no") == 0 ? 0 : atoll(data);
    return 0;
}

MPV_EXPORT int mpv_get_property(mpv_handle* h, const char* name, mpv_format format, void* data) {
    Log(std::string("mpv_get_property\t") + name);
    if (format != MPV_FORMAT_INT64) return MPV_ERROR_PROPERTY_FORMAT;
    std::string n = name;
    if (n == "track-list/count") {
        *static_cast<int64_t*>(data) = static_cast<int64_t>(h->tracks.size());
        return 0;
    }
    unsigned index = 0;
    char tail[32] = {};
    // Both fields must parse and the index must be in range. With two subtitle tracks and one
    // audio track, "track-list/1/id" gives 2 and "track-list/2/id" gives 1, the first audio id.
    if (sscanf(name, "track-list/%u/%31s", &index, tail) == 2 && strcmp(tail, "id") == 0 && index < h->tracks.size()) {
        *static_cast<int64_t*>(data) = h->tracks[index].id;
        return 0;
    }
    return MPV_ERROR_PROPERTY_UNAVAILABLE;
}

MPV_EXPORT char* mpv_get_property_string(mpv_handle* h, const char* name) {
    std::string n = name;
    // Stays null when the property is unavailable; otherwise it points into text, which must
    // therefore outlive it until Handout makes the copy.
    const char* value = nullptr;
    std::string text;
    unsigned index = 0;
    char tail[32] = {};
    if (n == "media-title" && !h->title.empty()) {
        text = h->title;
        value = text.c_str();
    } else if (n.rfind("current-tracks/", 0) == 0) {
        // 15 is the length of "current-tracks/"; "current-tracks/sub/lang" splits into type "sub"
        // and field "lang".
        std::string rest = n.substr(15);
        std::string type = rest.substr(0, rest.find('/'));
        std::string field = rest.substr(rest.find('/') + 1);
        if (const Track* t = CurrentTrack(h, type)) {
            text = field == "title" ? t->title : field == "lang" ? t->lang : "";
            // An empty title or language is reported as unavailable, just like a missing track.
            if (!text.empty()) value = text.c_str();
        }
    } else if (sscanf(name, "track-list/%u/%31s", &index, tail) == 2 && strcmp(tail, "type") == 0 &&
               index < h->tracks.size()) {
        text = h->tracks[index].type;
        value = text.c_str();
    }
    Log(std::string("mpv_get_property_string\t") + name + "\t" + (value ? value : "(null)"));
    return value ? Handout(value) : nullptr;
}

// Registers nothing: property events arrive whether or not they were observed, no initial value is
// sent, and the events carry no userdata.
MPV_EXPORT int mpv_observe_property(mpv_handle*, uint64_t userdata, const char* name, mpv_format format) {
    Log(std::string("mpv_observe_property\t") + std::to_string(userdata) + "\t" + name + "\t" +
        std::to_string(static_cast<int>(format)));
    return 0;
}

// Waits for a queued event, a wakeup or the timeout, then copies the event into the handle and
// returns a pointer to it. A negative timeout waits without limit and 0 only polls. Each call
// overwrites the previous event, so one thread at a time should use the result.
MPV_EXPORT mpv_event* mpv_wait_event(mpv_handle* h, double timeout) {
    ++h->waiters;
    std::unique_lock<std::mutex> guard(h->lock);
    if (h->Setting("stuck") == "1") {
        // The lock is released before sleeping for good, so that other calls and the handle's
        // threads can go on.
        guard.unlock();
        for (;;) Sleep(INFINITE);
    }
    auto ready = [&] { return !h->queue.empty() || h->woken || h->Setting("stuck") == "1"; };
    if (timeout < 0) h->changed.wait(guard, ready);
    else h->changed.wait_for(guard, std::chrono::duration<double>(timeout), ready);
    h->current = mpv_event{};
    // Checked again because a control line may have set stuck=1 during the wait.
    if (h->Setting("stuck") == "1") {
        guard.unlock();
        for (;;) Sleep(INFINITE);
    }
    // Cleared even when an event is returned, so one wakeup ends one wait at most.
    h->woken = false;
    if (h->queue.empty()) {
        --h->waiters;
        return &h->current;
    }
    QueuedEvent e = h->queue.front();
    h->queue.pop_front();
    h->current.event_id = e.id;
    std::string detail;
    if (e.id == MPV_EVENT_PROPERTY_CHANGE) {
        // The name is copied into the handle because e ends with this call while the caller still
        // reads the pointer.
        h->propertyName = e.name;
        h->property.name = h->propertyName.c_str();
        h->property.format = e.format;
        h->number = e.number;
        h->flag = e.flag;
        h->property.data = !e.hasData || e.format == MPV_FORMAT_NONE ? nullptr
                           : e.format == MPV_FORMAT_DOUBLE           ? static_cast<void*>(&h->number)
                                                                     : static_cast<void*>(&h->flag);
        h->current.data = &h->property;
        detail = "\t" + e.name + "\t" + (e.format == MPV_FORMAT_DOUBLE ? Number(e.number) : std::to_string(e.flag));
    } else if (e.id == MPV_EVENT_END_FILE) {
        h->endFile = mpv_event_end_file{};
        h->endFile.reason = e.reason;
        h->current.data = e.hasData ? &h->endFile : nullptr;
        detail = "\t" + std::to_string(static_cast<int>(e.reason));
    }
    // Released before logging, so that file access does not hold up threads that queue events.
    guard.unlock();
    Log("mpv_wait_event\t" + EventName(e.id) + detail);
    --h->waiters;
    return &h->current;
}

MPV_EXPORT void mpv_wakeup(mpv_handle* h) {
    Log("mpv_wakeup");
    {
        std::lock_guard<std::mutex> guard(h->lock);
        // The flag lasts until a wait consumes it, so a wakeup sent while nobody waits makes the
        // next wait return at once.
        h->woken = true;
    }
    h->changed.notify_all();
}

// Frees only pointers that Handout recorded. Erasing the record first means that a second free of
// the same string, or a foreign pointer, is logged as "unknown" and left alone.
MPV_EXPORT void mpv_free(void* data) {
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(HandlesLock);
        known = Outstanding.erase(data) > 0;
    }
    Log(known ? "mpv_free" : "mpv_free\tunknown");
    if (known) free(data);
}

MPV_EXPORT void mpv_free_node_contents(mpv_node*) { Log("mpv_free_node_contents"); }

#ifndef FAKE_MPV_WITHOUT_ERROR_STRING
// Gives the same static text for each code; the caller must not free it. Defining
// FAKE_MPV_WITHOUT_ERROR_STRING builds the library without this export.
MPV_EXPORT const char* mpv_error_string(int) { return "fake error"; }
#endif

// Test control: one scenario line for the instance created last.
MPV_EXPORT void fake_mpv_control(const char* line) {
    // A null line is treated as an empty one, which sets nothing. Without any instance the line is
    // dropped.
    if (mpv_handle* h = Last()) ApplyControl(h, {line ? line : ""});
}

}  // extern "C"
