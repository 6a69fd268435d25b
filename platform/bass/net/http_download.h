#pragma once
// The download thread of a plain HTTP(S) body: reads what arrives into the
// stream's buffer, takes the ICY metadata out of the body, sets the META and
// ID3v2 tags itself, and tells how the download ended (download_state.h).
#include <memory>

#include "platform/bass/net/download_state.h"

namespace bassnet {

// Runs on the download thread until the body ends, breaks off or the
// stream goes away.
void HttpDownloadLoop(std::shared_ptr<DownloadState> st);

} // namespace bassnet
