// Hidden yt-dlp runs. Any thread.
#include "youtube/ytdlp_runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>
#include <vector>

#include "common/text_conversion.h"
#include "settings/settings.h"

namespace {

// Never destroyed: detached workers may still run while the process exits.
std::mutex& SpawnLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::mutex& ActiveLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
// The job (or, without one, the process) of every run under way.
std::vector<HANDLE>& ActiveRuns() {
    static std::vector<HANDLE>* runs = new std::vector<HANDLE>;
    return *runs;
}
std::atomic<bool> RunsCancelled{false};

// How long a killed process may take to let go of its files.
constexpr DWORD kKilledExitWaitMs = 5000;

void Kill(HANDLE job, HANDLE process) {
    if (job) TerminateJobObject(job, 1);
    else TerminateProcess(process, 1);
}

// A job that kills its processes when its last handle closes, so that a
// killed yt-dlp takes the processes it started (and their pipe ends) along.
HANDLE CreateKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// Creates the pipe and the suspended process. The whole step holds
// SpawnLock and passes the write end as the only inherited handle: two runs
// started at once would otherwise each hand their pipe to the other's child,
// and a read would last as long as the other run.
bool StartChild(std::wstring commandLine, HANDLE& readEnd, PROCESS_INFORMATION& pi) {
    std::lock_guard<std::mutex> lock(SpawnLock());
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return false;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
    si.StartupInfo.hStdInput = nullptr;
    si.StartupInfo.hStdOutput = writeEnd;
    si.StartupInfo.hStdError = writeEnd;

    SIZE_T attributeBytes = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeBytes);
    std::vector<unsigned char> attributes(attributeBytes ? attributeBytes : 1);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    bool haveList = attributeBytes && InitializeProcThreadAttributeList(list, 1, 0, &attributeBytes);
    if (haveList && !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &writeEnd, sizeof(writeEnd),
                                               nullptr, nullptr)) {
        DeleteProcThreadAttributeList(list);
        haveList = false;
    }
    if (haveList) {
        si.StartupInfo.cb = sizeof(STARTUPINFOEXW);
        si.lpAttributeList = list;
    } else {
        si.StartupInfo.cb = sizeof(STARTUPINFOW);
    }
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    BOOL created = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &si.StartupInfo, &pi);
    if (haveList) DeleteProcThreadAttributeList(list);
    // The parent's write end goes at once: reading ends when the child (and
    // whatever it started) has closed its copies.
    CloseHandle(writeEnd);
    if (!created) {
        CloseHandle(readEnd);
        readEnd = nullptr;
        return false;
    }
    return true;
}

void Register(HANDLE handle) {
    std::lock_guard<std::mutex> lock(ActiveLock());
    ActiveRuns().push_back(handle);
}

void Unregister(HANDLE handle) {
    std::lock_guard<std::mutex> lock(ActiveLock());
    auto& runs = ActiveRuns();
    runs.erase(std::remove(runs.begin(), runs.end(), handle), runs.end());
}

}  // namespace

std::wstring FoldAnsiLookAlikes(const std::wstring& text, UINT codePage) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n =
            IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]) ? 2 : 1;
        if (n == 1 && text[i] < 0x80) {
            out += text[i++];
            continue;
        }
        // Only a look-alike of what splits or ends a quoted argument matters:
        // a quote, a backslash, white space. Every other character stays as
        // it is (the wide command line, which yt-dlp reads, carries it whole;
        // a lead byte of a double-byte code page keeps its trail byte).
        char ansi[8];
        const int bytes = WideCharToMultiByte(codePage, 0, text.data() + i, static_cast<int>(n), ansi, sizeof ansi,
                                              nullptr, nullptr);
        const char folded = bytes == 1 ? ansi[0] : '\0';
        if (folded == '"' || folded == '\\' || folded == ' ' || folded == '\t' || folded == '\n' ||
            folded == '\r' || folded == '\v' || folded == '\f')
            out += static_cast<wchar_t>(folded);
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}

bool NamesExistingFile(const std::wstring& path) {
    if (path.empty()) return false;
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsYtdlpAvailable() { return NamesExistingFile(GetYtdlpPath()); }

HiddenRunResult RunHiddenProgram(const std::wstring& program, const std::wstring& arguments, DWORD pieceBytes,
                                 DWORD waitAfterOutputMs, DWORD timeLimitMs, size_t maxOutputBytes,
                                 const std::atomic<bool>* cancel) {
    HiddenRunResult result;
    auto cancelled = [&] { return RunsCancelled.load() || (cancel && cancel->load()); };
    if (cancelled()) {
        result.cancelled = true;
        return result;
    }
    const ULONGLONG deadline = GetTickCount64() + timeLimitMs;
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    HANDLE readEnd = nullptr;
    PROCESS_INFORMATION pi{};
    if (!StartChild(commandLine, readEnd, pi)) return result;
    result.started = true;

    HANDLE job = CreateKillOnCloseJob();
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    HANDLE killHandle = job ? job : pi.hProcess;
    Register(killHandle);
    // A cancel between the check above and the registration still counts.
    if (RunsCancelled.load()) Kill(job, pi.hProcess);
    ResumeThread(pi.hThread);

    // Polled rather than blocked on, so that the time limit and a cancel hold
    // even while a process outside our reach keeps the pipe open.
    std::vector<char> piece(pieceBytes ? pieceBytes : 1);
    for (;;) {
        if (cancelled() || GetTickCount64() >= deadline) {
            result.cancelled = cancelled();
            result.timedOut = !result.cancelled;
            result.killed = true;
            break;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr)) break;  // every writer closed it
        if (available > 0) {
            DWORD got = 0;
            DWORD want = std::min<DWORD>(available, static_cast<DWORD>(piece.size()));
            if (!ReadFile(readEnd, piece.data(), want, &got, nullptr) || got == 0) break;
            if (result.output.size() + got > maxOutputBytes) {
                result.output.append(piece.data(), maxOutputBytes - result.output.size());
                result.tooLarge = true;
                result.killed = true;
                break;
            }
            result.output.append(piece.data(), got);
            continue;
        }
        if (WaitForSingleObject(pi.hProcess, 20) != WAIT_TIMEOUT) Sleep(20);
    }
    if (result.killed) {
        Kill(job, pi.hProcess);
        WaitForSingleObject(pi.hProcess, kKilledExitWaitMs);
    }
    CloseHandle(readEnd);

    if (!result.killed) {
        ULONGLONG now = GetTickCount64();
        DWORD wait = waitAfterOutputMs;
        if (now >= deadline) wait = 0;
        else if (deadline - now < wait) wait = static_cast<DWORD>(deadline - now);
        if (WaitForSingleObject(pi.hProcess, wait) == WAIT_TIMEOUT) {
            // Output closed but no end: a hung yt-dlp is not left behind.
            Kill(job, pi.hProcess);
            result.killed = true;
            WaitForSingleObject(pi.hProcess, kKilledExitWaitMs);
        }
    }
    Unregister(killHandle);
    if (job) CloseHandle(job);  // kills what the run left running
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return result;
}

std::wstring RunYtdlp(const std::wstring& arguments, DWORD timeLimitMs, const std::atomic<bool>* cancel) {
    // One copy for the test and the run: the self-update may replace it.
    std::wstring path = GetYtdlpPath();
    if (!NamesExistingFile(path)) return std::wstring();
    HiddenRunResult run = RunHiddenProgram(path, arguments, 4095, 30000, timeLimitMs, kYtdlpOutputLimitBytes, cancel);
    if (run.tooLarge) {
        OutputDebugStringW(L"[YT] yt-dlp printed more than a run may: stopped, its output dropped\n");
        return std::wstring();
    }
    return Utf8ToWide(run.output);
}

void CancelYtdlpRuns() {
    RunsCancelled.store(true);
    std::lock_guard<std::mutex> lock(ActiveLock());
    for (HANDLE handle : ActiveRuns()) {
        if (!TerminateJobObject(handle, 1)) TerminateProcess(handle, 1);
    }
}
