#pragma once
// The podcast GET, on the request core (common/http/): feeds, chapter
// documents and the directory search. User agent "Quavelle/1.0", nothing
// from or into the cache, any port, redirects followed by hand (at most five,
// http and https only). Every wait is bounded (connect, silence, the whole
// request) and the body is capped. A body counts only when it is known whole
// (common/http/whole_body.h): a feed cut off on its way is no feed.
//
// Credentials (HTTP Basic authentication, sent with the request) go only to
// an https address and only to the host and port they were given for: a
// plain http address with credentials is refused before anything is sent,
// and a redirect elsewhere is followed without them. WinINet's own
// authentication, which would keep them for later requests, stays off. They
// are never logged.
//
// Blocking; any thread: each call opens and closes its own handles.
#include <cstddef>
#include <string>

#include "online/podcast_feed.h"

struct PodcastHttpLimits {
    unsigned connectTimeoutMs = 10000;
    unsigned receiveTimeoutMs = 15000;   // longest silence
    unsigned totalTimeoutMs = 30000;     // the whole request, redirects included
    size_t maxBodyBytes = 10u << 20;
};

// Report texts of requests that are not made or not finished: English keys,
// which FormatFetchReport shows translated.
inline constexpr wchar_t kUnsupportedSchemeText[] = L"Unsupported URL scheme (expected http:// or https://)";
inline constexpr wchar_t kCredentialsNeedHttpsText[] =
    L"User name and password are sent only over https; the address starts with http://";
inline constexpr wchar_t kNotWholeText[] = L"The answer did not arrive whole";

// The body, decoded (DecodeFeedBytes), of whatever answer arrived, error
// pages included; empty when there was none, when it is not known whole,
// when it is larger than the cap or the request ran out of time. `report`,
// when given, receives the status, the failed step's error code and text,
// the byte count and the start of the body. The scheme test is
// case-sensitive.
std::wstring PodcastHttpGet(const std::wstring& url, FetchReport* report = nullptr,
                            const PodcastHttpLimits& limits = {});
// The same with the server's HTTP authentication; empty user name and
// password make it PodcastHttpGet.
std::wstring PodcastHttpGetAuth(const std::wstring& url, const std::wstring& username, const std::wstring& password,
                                FetchReport* report = nullptr, const PodcastHttpLimits& limits = {});

// The system's text for a WinINet or system error code, without the final
// full stop and line end; empty for 0 or an unknown code.
std::wstring WinInetErrorText(unsigned long code);
