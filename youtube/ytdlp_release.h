#pragma once
// Reading yt-dlp's release listing and its published digests. Plain byte
// text (UTF-8 as received); no Win32, any thread.
#include <string>

// The string value of the first "key" (quoted) followed by optional blanks,
// a colon, optional blanks and a quote; up to the next quote, no escapes
// decoded. Empty when any step fails.
std::string ExtractJsonStringNarrow(const std::string& json, const std::string& key);

// A release tag that may go into a path and the settings file: 1 to 63 of
// A-Z, a-z, 0-9, ".", "_" and "-".
bool IsUsableReleaseTag(const std::string& tag);

// The SHA-256 digest (64 lower-case hex digits) that the listing gives for
// the asset named `assetName` ("digest": "sha256:..." within that asset's
// entry); empty when the listing has none.
std::string FindListedDigest(const std::string& listing, const std::string& assetName);

// The digest of `fileName` in a checksum list ("<64 hex>  <name>" or
// "<64 hex> *<name>" per line, the name matched exactly); empty when absent.
std::string FindDigestInChecksumList(const std::string& list, const std::string& fileName);
