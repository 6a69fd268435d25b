// The podcast GET: the request core's whole-body GET on WinINet
// (common/http/whole_body.h), with WinINet's cookies and authentication off
// and the credentials' header kept to the feed's own server.
#include "online/podcast_http.h"

#include <windows.h>
#include <wininet.h>

#include "common/http/whole_body.h"
#include "common/text_conversion.h"
#include "settings/localization.h"

namespace {

constexpr size_t kPreviewBytes = 400;

// The scheme, compared with its case as the feed reader's rules say; false
// (with the report's text) for any other.
bool IsPodcastScheme(const std::wstring& url, bool* https, FetchReport* report) {
    *https = url.rfind(L"https://", 0) == 0;
    if (*https || url.rfind(L"http://", 0) == 0) return true;
    if (report) report->errorText = kUnsupportedSchemeText;
    return false;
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

std::wstring PodcastHttpGetAuth(const std::wstring& url, const std::wstring& username,
                                const std::wstring& password, FetchReport* report, const PodcastHttpLimits& limits) {
    const bool withCredentials = !username.empty() || !password.empty();
    bool https = false;
    if (!IsPodcastScheme(url, &https, report)) return {};
    if (withCredentials && !https) {
        if (report) report->errorText = kCredentialsNeedHttpsText;
        return {};
    }

    HttpRequest request;
    request.url = url;
    request.connectTimeoutMs = limits.connectTimeoutMs;
    request.receiveTimeoutMs = limits.receiveTimeoutMs;
    request.totalTimeoutMs = limits.totalTimeoutMs;
    request.maxBodyBytes = limits.maxBodyBytes;
    request.acceptAnyType = false;
    request.cookies = false;
    // WinINet's own authentication keeps credentials for the host and sends
    // them with later requests; the header goes only where we say.
    request.libraryAuthentication = false;
    if (withCredentials) request.headers = BasicAuthorizationHeader(username, password);
    request.headersToFirstOriginOnly = true;
    MemoryBody body;
    const WholeBodyResult fetched = FetchWholeBody(request, body);
    SecureZeroMemory(request.headers.data(), request.headers.size() * sizeof(wchar_t));

    const HttpResult& last = fetched.last;
    // The answer the body came from; a question after it is the request's own.
    if (report) report->httpStatus = static_cast<uint32_t>(fetched.status ? fetched.status : last.head.status);
    switch (last.outcome) {
    case HttpOutcome::OpenFailed:
        NoteNetworkError(report, last.error);
        if (last.error == ERROR_HTTP_INVALID_SERVER_RESPONSE && report && report->errorText.empty())
            report->errorText = L"The server sent no HTTP answer";  // it closed, or spoke no HTTP
        return {};
    case HttpOutcome::Redirected:
        if (report) report->errorText = L"Too many redirects";
        return {};
    case HttpOutcome::Refused:
        if (last.head.status == 0) {
            NoteNetworkError(report, ERROR_INTERNET_INVALID_URL);  // the address itself
        } else if (report) {
            report->errorText = kUnsupportedSchemeText;  // a redirect's
        }
        return {};
    case HttpOutcome::TimedOut: NoteNetworkError(report, ERROR_INTERNET_TIMEOUT); break;
    case HttpOutcome::TooLarge:
        if (report)
            report->errorText = TranslateFilled("The answer is larger than %d bytes", {std::to_wstring(limits.maxBodyBytes)});
        break;
    default:
        // What is not known whole is no answer: a cut feed would read as a
        // shorter one, and its channel maybe as none.
        if (!fetched.whole && report && report->errorText.empty()) report->errorText = kNotWholeText;
        break;
    }
    if (report) {
        report->bytesReceived = body.bytes.size();
        report->preview = DecodeFeedBytes(body.bytes.substr(0, kPreviewBytes));
    }
    if (!fetched.whole) return {};
    return DecodeFeedBytes(body.bytes);
}
