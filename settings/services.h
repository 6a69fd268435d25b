#pragma once
// Where the web services live: the [Services] section of the settings file,
// one key per service, each a base address (scheme "://" host [":" port]) to
// which the callers append the paths and queries they send. A missing or
// empty key means the service's public address; a value that is not an
// http(s) base address is ignored (the default stays) and logged by key name.
// The Options dialog does not show these keys and SaveSettings never writes
// them; they exist so that a test (or an administrator) can point a service
// elsewhere. Every rule a caller applies to the default (https only,
// credentials only over https, redirect limits, digests) applies to a
// configured address in the same way.
//
//   key            default                              used by
//   RadioBrowser   https://de1.api.radio-browser.info   radio directory searches
//   TuneIn         http://opml.radiotime.com            TuneIn OPML search
//   Iheart         https://api.iheart.com               iHeart station API
//   Itunes         https://itunes.apple.com             podcast directory search
//   YouTubeApi     https://www.googleapis.com           YouTube Data API
//   Releases       https://api.github.com               the player's release check
//   YtdlpReleases  https://api.github.com               yt-dlp's release listing
//
// Written only by LoadServiceSettings (inside LoadSettings, on the UI thread,
// before any worker starts); the getters may be called from any thread after
// that. Each returns the base without a trailing slash, never empty.
#include <string>

std::wstring RadioBrowserBaseAddress();
std::wstring TuneInBaseAddress();
std::wstring IheartBaseAddress();
std::wstring ItunesBaseAddress();
std::wstring YouTubeApiBaseAddress();
std::wstring ReleasesBaseAddress();
std::wstring YtdlpReleasesBaseAddress();

// Reads every [Services] key from the settings file (IniPath).
void LoadServiceSettings();

// The base address in its stored form: surrounding blanks removed, the
// scheme in lower case, one trailing "/" dropped. Empty when the text is not
// "http://" or "https://" (any case) followed by a host name, IPv4 address or
// bracketed IPv6 address and an optional port 1..65535, with nothing else
// (no path, query, fragment or user name).
std::wstring NormalizeServiceBaseAddress(const std::wstring& text);
