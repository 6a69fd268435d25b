#pragma once
// One download from an http or https address into a file, as a download
// worker runs it. The body goes to "<path>.part", which becomes <path> only
// when it is known whole (common/http/whole_body.h: by its length, or by
// asking for the byte after the last one) and holds at least one byte. Only
// a 2xx answer counts, and not a web page (text/html) where an episode was
// linked; a 206 to a request for the whole file is refused.
//
// A transfer that is cut off (a reset, a body short of its length, a silence
// past the time-out) is tried once more after a short wait, from where it
// stopped when the answer named its body (ETag or Last-Modified). When that
// fails too, the part file stays and `resume` keeps its validator, so that
// the next download of the same address into the same file goes on from
// there. Anything else (another scheme, no answer, an error status, a
// cancel, a failed write) removes the part file and leaves nothing at
// <path>; so does the end of the process while the body is still arriving.
// Why it failed goes into the log.
//
// Blocking, on the worker's thread.
#include <windows.h>

#include <atomic>
#include <string>

#include "common/http/http_request.h"

// Shared by a job and its worker; either may outlive the other. Cancel, from
// any thread, also ends the request in progress, which ends a read waiting
// for a silent server; the worker looks at it after every piece of the body
// and before the file is kept.
struct DownloadCancel {
    std::atomic<bool> requested{false};
    HttpCancel request;
    void Cancel() {
        requested = true;
        request.Cancel();
    }
};

struct TransferLimits {
    unsigned connectTimeoutMs = 60000;
    unsigned receiveTimeoutMs = 60000;
    unsigned sendTimeoutMs = 60000;
    unsigned retryWaitMs = 2000;  // before the second attempt at a cut transfer
};

// What a part file left by a cut download needs to be continued: the
// validator of the body it holds. Read when a download starts, written when
// it ends (empty: no part file was kept).
struct DownloadResume {
    std::wstring validator;
};

struct DownloadResult {
    bool ok = false;      // <path> now holds the whole body
    std::string failure;  // why not, in English, as logged
};

DownloadResult DownloadToFile(const std::wstring& url, const std::wstring& path, DownloadCancel& cancel,
                              DownloadResume* resume = nullptr, const TransferLimits& limits = {});

// "<path>.part"
std::wstring PartFilePath(const std::wstring& path);
