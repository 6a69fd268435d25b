// The podcast GET: the shared bounded GET (common/http_get.h) with WinINet's
// redirects, cookies and authentication off, so that redirects are followed
// here, one hop at a time, and credentials go only where they are meant to.
#include "online/podcast_http.h"

#include <windows.h>
#include <wininet.h>

#include <cwctype>

#include "common/text_conversion.h"
#include "common/http_get.h"
#include "settings/localization.h"

namespace {

constexpr int kMaxRedirects = 5;
constexpr size_t kPreviewBytes = 400;

struct Address {
    bool https = false;
    std::wstring host;
    INTERNET_PORT port = 0;
};

// Case-sensitive scheme, then the system's cracking for host and port.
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
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || !parts.lpszHostName ||
        parts.dwHostNameLength == 0) {
        if (report) {
            report->networkError = GetLastError() ? GetLastError() : ERROR_INTERNET_INVALID_URL;
            report->errorText = WinInetErrorText(report->networkError);
        }
        return false;
    }
    out->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out->port = parts.nPort ? parts.nPort : (out->https ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
    return true;
}

bool SameOrigin(const Address& a, const Address& b) {
    if (a.https != b.https || a.port != b.port || a.host.size() != b.host.size()) return false;
    for (size_t i = 0; i < a.host.size(); ++i)
        if (std::towlower(a.host[i]) != std::towlower(b.host[i])) return false;
    return true;
}

void NoteNetworkError(FetchReport* report, DWORD code) {
    if (!report) return;
    report->networkError = code;
    // The system's text for these is often missing under Wine, which left
    // only the number.
    report->errorText = IsCertificateError(code) ? std::wstring(TranslateText("The server's certificate is not trusted."))
                                                 : WinInetErrorText(code);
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
    HttpGetOptions options;
    options.connectTimeoutMs = limits.connectTimeoutMs;
    options.receiveTimeoutMs = limits.receiveTimeoutMs;
    options.maxBodyBytes = limits.maxBodyBytes;
    options.acceptAnyType = false;
    options.followRedirects = false;
    options.cookies = false;
    // WinINet's own authentication keeps credentials for the host and sends
    // them with later requests; the header goes only where we say.
    options.winInetAuthentication = false;

    std::wstring url = firstUrl;
    Address address = origin;
    for (int redirects = 0;; ++redirects) {
        const bool sendCredentials = withCredentials && SameOrigin(address, origin);
        options.extraHeaders = sendCredentials ? BasicAuthorizationHeader(username, password) : L"";
        const ULONGLONG now = GetTickCount64();
        options.totalTimeoutMs = now < deadline ? static_cast<unsigned>(deadline - now) : 0;
        const HttpGetResult result = HttpGet(url, options);
        SecureZeroMemory(options.extraHeaders.data(), options.extraHeaders.size() * sizeof(wchar_t));

        if (result.outcome == HttpOutcome::OpenFailed) {
            if (result.error == ERROR_HTTP_INVALID_SERVER_RESPONSE) {  // the server closed or spoke no HTTP
                if (report) report->httpStatus = 0;
                NoteNetworkError(report, result.error);
                if (report && report->errorText.empty()) report->errorText = L"The server sent no HTTP answer";
            } else {
                NoteNetworkError(report, result.error);
            }
            return {};
        }
        if (report) report->httpStatus = static_cast<uint32_t>(result.status);

        if (result.outcome == HttpOutcome::Redirected) {
            if (redirects >= kMaxRedirects) {
                if (report) report->errorText = L"Too many redirects";
                return {};
            }
            if (GetTickCount64() > deadline) {
                NoteNetworkError(report, ERROR_INTERNET_TIMEOUT);
                return {};
            }
            Address nextAddress;
            if (!CrackAddress(result.location, &nextAddress, report)) return {};
            url = result.location;
            address = nextAddress;
            continue;
        }

        // A broken transfer gives what arrived, like a complete one.
        if (result.outcome == HttpOutcome::TimedOut) {
            NoteNetworkError(report, ERROR_INTERNET_TIMEOUT);
        } else if (result.outcome == HttpOutcome::TooLarge && report) {
            report->errorText = TranslateCount("The answer is larger than %d bytes", static_cast<long long>(limits.maxBodyBytes));
        }
        if (report) {
            report->bytesReceived = result.body.size();
            report->preview = DecodeFeedBytes(result.body.substr(0, kPreviewBytes));
        }
        if (result.outcome == HttpOutcome::TimedOut || result.outcome == HttpOutcome::TooLarge) return {};
        return DecodeFeedBytes(result.body);
    }
}
