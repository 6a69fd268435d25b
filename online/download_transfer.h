#pragma once
// One download from an http or https address into a file, as a download
// worker runs it. The body goes to "<path>.part", which becomes <path> only
// when the whole body arrived: a 2xx answer, every write done, at least one
// byte, and the body known whole (as many bytes as the answer announced).
// The request goes as HTTP/1.0, so a server answers with a length or ends
// the body by closing; a body without a length (ended by the close, or sent
// in chunks all the same) cannot be known whole and fails. Anything else
// (another scheme, no answer, an error status, a broken or cancelled
// transfer, a failed write) removes the part file and leaves nothing at
// <path>; so does the end of the process while the body is still arriving.
//
// Blocking, on the worker's thread.
#include <windows.h>

#include <atomic>
#include <string>

#include "common/http_get.h"

// Shared by a job and its worker; either may outlive the other. Cancel, from
// any thread, also closes the request in progress, which ends a read waiting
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
};

// True when <path> now holds the whole body.
bool DownloadToFile(const std::wstring& url, const std::wstring& path, DownloadCancel& cancel,
                    const TransferLimits& limits = {});

// "<path>.part"
std::wstring PartFilePath(const std::wstring& path);
