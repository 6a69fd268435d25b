// The source stream of an address, made on a worker and posted back.
#include "app/playing/url_source.h"

#include <atomic>
#include <mutex>
#include <new>

#include "app/playing/audio_output.h"
#include "platform/bass/include/bass.h"

namespace {

// The forms an address is tried in, first success wins: the AAC reader, then
// the general one, each again with BASS_STREAM_BLOCK (which keeps only part of
// the download in memory).
struct UrlForm {
    bool aac;
    bool block;
};
constexpr UrlForm kUrlForms[] = {{true, false}, {false, false}, {true, true}, {false, true}};

// The only ticket whose worker may start another form; 0 for none. Written
// on the UI thread, read by the workers.
std::atomic<unsigned> WantedTicket{0};
unsigned LastTicket = 0;  // UI thread

// Workers post under this lock, so none posts once CloseUrlSources has run.
// Never destroyed: a worker may still wait on the network while the
// program's statics go away.
struct HandBack {
    std::mutex lock;
    bool closed = false;
};
HandBack& Back() {
    static HandBack* back = new HandBack;
    return *back;
}

struct Job {
    std::string url;
    HWND window = nullptr;
    UrlSource* answer = nullptr;  // made by the UI thread, so an answer always comes
};

// Worker: the forms of kUrlForms in turn. A failure that no other form can
// mend ends the search at once, and so does a withdrawal of the ticket.
// The later forms of an open get what is left of one network time-out, as
// this thread's own value: another open, on its own worker, keeps the whole
// time-out configured.
DWORD OpenInForms(const std::string& url, unsigned ticket, int& error) {
    const DWORD configured = BASS_GetConfig(BASS_CONFIG_NET_TIMEOUT);
    const bool bounded = configured != static_cast<DWORD>(-1) && configured > 0;
    const DWORD started = GetTickCount();
    DWORD source = 0;
    error = BASS_ERROR_UNKNOWN;
    for (size_t i = 0; i < sizeof(kUrlForms) / sizeof(kUrlForms[0]); ++i) {
        if (i > 0) {
            if (WantedTicket.load() != ticket) break;  // nobody waits for it: the last error stands
            if (bounded) {
                DWORD spent = GetTickCount() - started;
                if (spent >= configured) break;  // the time is used up
                BASS_SetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT, configured - spent);
            }
        }
        const UrlForm& form = kUrlForms[i];
        const DWORD flags =
            BASS_STREAM_DECODE | BASS_STREAM_STATUS | BASS_SAMPLE_FLOAT | (form.block ? BASS_STREAM_BLOCK : 0);
        source = form.aac ? BASS_AAC_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr)
                          : BASS_StreamCreateURL(url.c_str(), 0, flags, nullptr, nullptr);
        if (source) break;
        error = BASS_ErrorGetCode();
        if (!IsReaderFailure(error)) break;
    }
    BASS_SetConfig(BASS_CONFIG_THREAD | BASS_CONFIG_NET_TIMEOUT, static_cast<DWORD>(-1));
    return source;
}

DWORD WINAPI UrlSourceThread(LPVOID parameter) {
    Job* job = static_cast<Job*>(parameter);
    UrlSource* answer = job->answer;
    try {
        answer->stream = OpenInForms(job->url, answer->ticket, answer->error);
    } catch (...) {
        answer->stream = 0;
        answer->error = BASS_ERROR_MEM;
    }
    bool posted = false;
    {
        HandBack& back = Back();
        std::lock_guard<std::mutex> guard(back.lock);
        // A null window would make it a message of this thread, lost with it.
        if (!back.closed && job->window)
            posted = PostMessageW(job->window, MSG_URL_SOURCE_READY, 0, reinterpret_cast<LPARAM>(answer)) != FALSE;
    }
    if (!posted) {
        if (answer->stream) BASS_StreamFree(answer->stream);
        delete answer;
    }
    delete job;
    return 0;
}

}  // namespace

unsigned StartUrlSource(const std::string& url, HWND window) {
    Job* job = new (std::nothrow) Job;
    UrlSource* answer = new (std::nothrow) UrlSource;
    try {
        if (!job || !answer) throw std::bad_alloc();
        job->url = url;
    } catch (...) {
        delete job;
        delete answer;
        return 0;
    }
    if (++LastTicket == 0) ++LastTicket;
    answer->ticket = LastTicket;
    job->window = window;
    job->answer = answer;
    WantedTicket.store(answer->ticket);
    HANDLE thread = CreateThread(nullptr, 0, UrlSourceThread, job, 0, nullptr);
    if (!thread) {
        WantedTicket.store(0);
        delete job;
        delete answer;
        return 0;
    }
    CloseHandle(thread);
    return LastTicket;
}

void WithdrawUrlSource(unsigned ticket) {
    unsigned expected = ticket;
    WantedTicket.compare_exchange_strong(expected, 0);
}

std::unique_ptr<UrlSource> TakeUrlSource(LPARAM lParam) {
    return std::unique_ptr<UrlSource>(reinterpret_cast<UrlSource*>(lParam));
}

void CloseUrlSources(HWND window) {
    WantedTicket.store(0);
    {
        HandBack& back = Back();
        std::lock_guard<std::mutex> guard(back.lock);
        back.closed = true;
    }
    MSG msg;
    while (window && PeekMessageW(&msg, window, MSG_URL_SOURCE_READY, MSG_URL_SOURCE_READY, PM_REMOVE)) {
        std::unique_ptr<UrlSource> late = TakeUrlSource(msg.lParam);
        if (late && late->stream) BASS_StreamFree(late->stream);
    }
}

void ReopenUrlSources() {
    HandBack& back = Back();
    std::lock_guard<std::mutex> guard(back.lock);
    back.closed = false;
}
