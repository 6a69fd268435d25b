// The podcast GET. Time-outs go on the root handle, where WinINet (Wine's
// too) hands them to each connection; the whole-request limit is checked
// between reads.
#include "online/podcast_http.h"

#include <windows.h>
#include <wininet.h>

#include <cwctype>
#include <vector>

#include "common/text_conversion.h"

namespace {

constexpr DWORD kReadBlockBytes = 4096;
constexpr int kMaxRedirects = 5;
constexpr size_t kPreviewBytes = 400;

struct InternetHandle {
    HINTERNET handle = nullptr;
    explicit InternetHandle(HINTERNET h) : handle(h) {}
    ~InternetHandle() {
        if (handle) InternetCloseHandle(handle);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

struct Address {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring target;  // path and query
};

// Case-sensitive scheme, then the system's cracking for host, port and path.
bool CrackAddress(const std::wstring& url, Address* out, FetchReport* report) {
    if (url.rfind(L"https://", 0) == 0) {
        out->https = true;
    } else if (url.rfind(L"http://", 0) != 0) {
        if (report) report->errorText = kUnsupportedSchemeText;
        return false;
    }
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = 1;
    parts.dwUrlPathLength = 1;
    parts.dwExtraInfoLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || !parts.lpszHostName ||
        parts.dwHostNameLength == 0) {
        if (report) {
            report->networkError = GetLastError() ? GetLastError() : ERROR_INTERNET_INVALID_URL;
            report->errorText = WinInetErrorText(report->networkError);
        }
        return false;
    }
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    if (parts.lpszUrlPath) out->target.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo) out->target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out->target.empty() || out->target[0] != L'/') out->target.insert(0, L"/");
    out->port = parts.nPort ? parts.nPort : (out->https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    return true;
}

bool SameOrigin(const Address& a, const Address& b) {
    if (a.https != b.https || a.port != b.port || a.host.size() != b.host.size()) return false;
    for (size_t i = 0; i < a.host.size(); ++i)
        if (std::towlower(a.host[i]) != std::towlower(b.host[i])) return false;
    return true;
}

void SetTimeout(HINTERNET handle, DWORD option, unsigned ms) {
    DWORD value = ms;
    InternetSetOptionW(handle, option, &value, sizeof value);
}

void NoteNetworkError(FetchReport* report, DWORD code) {
    if (!report) return;
    report->networkError = code;
    report->errorText = WinInetErrorText(code);
}

DWORD QueryStatus(HINTERNET request) {
    DWORD status = 0, size = sizeof status;
    if (!HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr)) return 0;
    return status;
}

std::wstring QueryLocation(HINTERNET request) {
    DWORD bytes = 0;
    HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &bytes, nullptr);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0 || bytes > 16384) return {};
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, text.data(), &bytes, nullptr)) return {};
    return std::wstring(text.data());
}

// The address a Location header names, relative ones resolved against base.
std::wstring ResolveLocation(const std::wstring& base, const std::wstring& location) {
    DWORD size = 0;
    InternetCombineUrlW(base.c_str(), location.c_str(), nullptr, &size, ICU_NO_ENCODE);
    if (size == 0 || size > 16384) return {};
    std::vector<wchar_t> out(size + 1, L'\0');
    if (!InternetCombineUrlW(base.c_str(), location.c_str(), out.data(), &size, ICU_NO_ENCODE)) return {};
    return std::wstring(out.data());
}

// "Authorization: Basic ..." for the UTF-8 form of "user:password".
std::wstring BasicAuthorizationHeader(const std::wstring& username, const std::wstring& password) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string pair = WideToUtf8(username + L":" + password);
    std::wstring header = L"Authorization: Basic ";
    for (size_t i = 0; i < pair.size(); i += 3) {
        unsigned n = static_cast<unsigned char>(pair[i]) << 16;
        if (i + 1 < pair.size()) n |= static_cast<unsigned char>(pair[i + 1]) << 8;
        if (i + 2 < pair.size()) n |= static_cast<unsigned char>(pair[i + 2]);
        header += static_cast<wchar_t>(kAlphabet[(n >> 18) & 63]);
        header += static_cast<wchar_t>(kAlphabet[(n >> 12) & 63]);
        header += i + 1 < pair.size() ? static_cast<wchar_t>(kAlphabet[(n >> 6) & 63]) : L'=';
        header += i + 2 < pair.size() ? static_cast<wchar_t>(kAlphabet[n & 63]) : L'=';
    }
    SecureZeroMemory(pair.data(), pair.size());
    return header + L"\r\n";
}

bool IsRedirect(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

std::wstring WinInetErrorText(unsigned long code) {
    if (code == 0) return {};
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
    HMODULE wininet = GetModuleHandleW(L"wininet.dll");
    if (wininet) flags |= FORMAT_MESSAGE_FROM_HMODULE;
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(flags, wininet, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return text;
}

std::wstring PodcastHttpGet(const std::wstring& url, FetchReport* report, const PodcastHttpLimits& limits) {
    return PodcastHttpGetAuth(url, L"", L"", report, limits);
}

std::wstring PodcastHttpGetAuth(const std::wstring& firstUrl, const std::wstring& username,
                                const std::wstring& password, FetchReport* report, const PodcastHttpLimits& limits) {
    const bool withCredentials = !username.empty() || !password.empty();
    Address origin;
    if (!CrackAddress(firstUrl, &origin, report)) return {};
    if (withCredentials && !origin.https) {
        if (report) report->errorText = kCredentialsNeedHttpsText;
        return {};
    }

    const ULONGLONG deadline = GetTickCount64() + limits.totalTimeoutMs;
    InternetHandle root(InternetOpenW(L"Quavelle/1.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!root.handle) {
        NoteNetworkError(report, GetLastError());
        return {};
    }
    SetTimeout(root.handle, INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_SEND_TIMEOUT, limits.receiveTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
    SetTimeout(root.handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
    DWORD retries = 1;
    InternetSetOptionW(root.handle, INTERNET_OPTION_CONNECT_RETRIES, &retries, sizeof retries);

    std::wstring url = firstUrl;
    Address address = origin;
    for (int redirects = 0;; ++redirects) {
        const bool sendCredentials = withCredentials && SameOrigin(address, origin);
        InternetHandle connection(
            InternetConnectW(root.handle, address.host.c_str(), address.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection.handle) {
            NoteNetworkError(report, GetLastError());
            return {};
        }
        // WinINet's own authentication keeps credentials for the host and
        // sends them with later requests; the header goes only where we say.
        DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_AUTO_REDIRECT |
                      INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH;
        if (address.https) flags |= INTERNET_FLAG_SECURE;
        InternetHandle request(
            HttpOpenRequestW(connection.handle, L"GET", address.target.c_str(), nullptr, nullptr, nullptr, flags, 0));
        if (!request.handle) {
            NoteNetworkError(report, GetLastError());
            return {};
        }
        SetTimeout(request.handle, INTERNET_OPTION_SEND_TIMEOUT, limits.receiveTimeoutMs);
        SetTimeout(request.handle, INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
        SetTimeout(request.handle, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, limits.receiveTimeoutMs);
        std::wstring authorization = sendCredentials ? BasicAuthorizationHeader(username, password) : L"";
        const BOOL sent = HttpSendRequestW(request.handle, authorization.empty() ? nullptr : authorization.c_str(),
                                           static_cast<DWORD>(authorization.size()), nullptr, 0);
        const DWORD sendError = GetLastError();
        SecureZeroMemory(authorization.data(), authorization.size() * sizeof(wchar_t));
        if (!sent) {
            NoteNetworkError(report, sendError);
            return {};
        }
        const DWORD status = QueryStatus(request.handle);
        if (report) report->httpStatus = status;
        if (status == 0) {  // no status line: the server closed or spoke no HTTP
            NoteNetworkError(report, ERROR_HTTP_INVALID_SERVER_RESPONSE);
            if (report && report->errorText.empty()) report->errorText = L"The server sent no HTTP answer";
            return {};
        }

        if (IsRedirect(status)) {
            const std::wstring next = ResolveLocation(url, QueryLocation(request.handle));
            if (!next.empty()) {
                if (redirects >= kMaxRedirects) {
                    if (report) report->errorText = L"Too many redirects";
                    return {};
                }
                if (GetTickCount64() > deadline) {
                    NoteNetworkError(report, ERROR_INTERNET_TIMEOUT);
                    return {};
                }
                Address nextAddress;
                if (!CrackAddress(next, &nextAddress, report)) return {};
                url = next;
                address = nextAddress;
                continue;
            }
        }

        std::string body;
        bool failed = false;
        char block[kReadBlockBytes];
        for (;;) {
            if (GetTickCount64() > deadline) {
                NoteNetworkError(report, ERROR_INTERNET_TIMEOUT);
                failed = true;
                break;
            }
            // A read waits until its whole block has arrived: ask what is there
            // first, so a trickling answer still meets the deadline.
            DWORD available = 0;
            if (!InternetQueryDataAvailable(request.handle, &available, 0, 0) || available == 0) break;
            DWORD read = 0;
            if (!InternetReadFile(request.handle, block, available < kReadBlockBytes ? available : kReadBlockBytes, &read) ||
                read == 0)
                break;
            if (body.size() + read > limits.maxBodyBytes) {
                if (report)
                    report->errorText =
                        L"The answer is larger than " + std::to_wstring(limits.maxBodyBytes) + L" bytes";
                failed = true;
                break;
            }
            body.append(block, read);
        }
        if (report) {
            report->bytesReceived = body.size();
            report->preview = DecodeFeedBytes(body.substr(0, kPreviewBytes));
        }
        if (failed) return {};
        return DecodeFeedBytes(body);
    }
}
