#include "platform/bass/net/download_state.h"

namespace bassnet {

void DownloadState::CallProc(const void* data, DWORD length) {
    std::lock_guard<std::mutex> l(procLock);
    if (!closed && proc) proc(data, length, user);
}

void DownloadState::Finish(DownloadEnd how) {
    end = how;
    buffer->Finish(how != DownloadEnd::Complete);
}

void DownloadState::Close() {
    closing = true;
    {
        std::lock_guard<std::mutex> l(procLock);
        closed = true;
    }
    buffer->Close();
    // Closing the request ends a blocked read where WinINet allows it.
    conn->AbortRequest();
    std::lock_guard<std::mutex> l(partLock);
    if (part) part->AbortRequest();
}

} // namespace bassnet
