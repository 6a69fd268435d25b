#pragma once
// The radio's text GET (station directories, stream playlists, the iHeart
// station API): a thin use of the request core (common/http/http_request.h)
// on WinINet, with "Accept: */*", redirects followed (at most five hops),
// WinINet's cookies and authentication, at most 4 MiB within 30 s.
//
// Blocking. Any thread.
#include <string>

// A complete body as UTF-8 text, cut at a zero byte (bad sequences become
// U+FFFD); "" for every failed outcome. The status is left alone on purpose:
// the radio readers search the text for their keys, and an error page,
// having none of them, reads as an empty reply.
std::wstring HttpGetText(const std::wstring& url, const std::wstring& extraHeaders = L"");
