#pragma once
// One HTTP(S) GET through WinINet for a network stream: the request with
// "Icy-MetaData: 1" (and a Range for a start offset), the status check, the
// response headers, and the mapping of WinINet failures to BASS error codes.
#include <windows.h>
#include <wininet.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bassnet {

struct HttpConnection {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;
    int status = 0;
    std::string headerList;   // "line\0line\0\0": status line first
    int64_t contentLength = -1;
    std::string contentType;  // lower case, without parameters
    bool icyStatus = false;   // the status line began with "ICY"
    std::string finalUrl;     // the address answered, after redirects
    // The first body bytes, read while looking for an "ICY 200 OK" head in
    // an answer that came without headers: the body goes on with them.
    std::string bodyStart;
    ~HttpConnection();
    // Closing the handles also ends a read blocked in another thread (where
    // WinINet allows it). Either may be called from any thread, more than once.
    void Close();
    void AbortRequest();
    // The request and connection handles, moved to a connection of their
    // own, so that closing them is left to the taker: Wine's WinINet reads a
    // declared body on to its end when its request closes.
    std::unique_ptr<HttpConnection> TakeRequest();
};

// Opens the address, following at most five redirects, all within the one
// time-out; BASS_OK or the BASS error code (BASS_ERROR_FILEOPEN for refused
// connections and HTTP errors, BASS_ERROR_TIMEOUT, BASS_ERROR_SSL,
// BASS_ERROR_NONET when WinINet cannot start). A SHOUTcast 1 server's
// "ICY 200 OK" is the HTTP/1.0 answer it stands for, whether WinINet reads
// its head (Windows) or hands it over as the body (Wine).
int OpenHttp(const std::string& url, DWORD offset, DWORD timeoutMs, const std::string& agent, HttpConnection* out);

// A WinINet error (GetLastError after a failed call) as a BASS error code.
int MapWinInetError(DWORD error);

} // namespace bassnet
