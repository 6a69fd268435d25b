/*
 * Fetches an address through HttpFetch and widens the body from UTF-8; an incomplete or empty
 * result gives an empty string.
 */
#include "common/http_get.h"

#include "common/http/http_request.h"
#include "common/text_conversion.h"

std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders) {
    HttpRequest request;
    request.url = url;
    request.headers = extraHeaders;
    const HttpResult result = HttpFetch(request);
    if (result.outcome != HttpOutcome::Complete || result.body.empty()) return {};
    return Utf8ToWide(result.body);
}
