#pragma once
// Reading podcast feeds and their chapter documents by plain substring search
// on the decoded text (no general XML or JSON parser), the text services the
// podcast features need around them, and the failure report of a feed
// request. Only RSS items are read; Atom entries are not. Pure functions, no
// Win32; any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "online/feed_encoding.h"  // DecodeFeedBytes: a feed's bytes as text

struct PodcastEpisode {
    std::wstring title;        // entities decoded
    std::wstring description;  // as found, HTML kept
    std::wstring audioUrl;     // the enclosure: an http or https address
    std::wstring pubDate;      // as the feed writes it
    int32_t durationSeconds = 0;
    std::wstring guid;
    std::wstring chaptersUrl;  // empty when none
};

// What one feed request found, for the report the user sees when a feed
// cannot be read. Filled by the podcast GET and the feed reader.
struct FetchReport {
    uint32_t httpStatus = 0;    // 0: no answer
    uint32_t networkError = 0;  // system error code of the failed network step
    std::wstring errorText;     // its text, or why the request was not made
    uint64_t bytesReceived = 0;
    int32_t itemTagCount = 0;
    int32_t episodesExtracted = 0;
    std::wstring preview;       // the start of the body
};

struct PodcastChapter {
    double start = 0;  // seconds
    std::wstring title;
};

// Channel title and episodes of a feed's text. Items are looked for in the
// whole text, outside CDATA sections (markup there is text); an item needs a
// title and an http(s) enclosure to become an episode. channelTitle is left
// as it is when the channel has no title before its first item. True when at least one episode was found; report, when
// given, receives the item and episode counts.
bool ParseFeedText(const std::wstring& text, std::wstring* channelTitle, std::vector<PodcastEpisode>* episodes,
                   FetchReport* report);

// Inner text of the first <tag ...>...</tag> outside CDATA sections: CDATA
// unwrapped, then decoded in passes in this order: the five XML entities,
// &nbsp; (a space), HTML 4's other named entities, numeric references (up
// to U+10FFFF). Empty when absent.
std::wstring XmlTagText(const std::wstring& text, const std::wstring& tag);
// The url of the item's first <enclosure> outside CDATA sections, double or
// single quoted.
std::wstring FindEnclosureUrl(const std::wstring& itemText);
// The value of the first name="..." (else name='...') anywhere in the text.
std::wstring XmlAttributeValue(const std::wstring& text, const std::wstring& name);
// Seconds of an itunes:duration text: "h:m:s", "m:s" or a whole number.
int32_t ParseDurationSeconds(const std::wstring& text);

// An episode description as plain text: line breaks for <br>, </p> and
// </div>, other tags removed, common entities decoded, at most two line
// breaks in a row, CR LF line ends.
std::wstring HtmlToText(const std::wstring& html);

// What the description field shows of a description: HtmlToText, each
// paragraph longer than 1000 characters broken into lines of at most that
// many (at its last space, where it has one), the whole description unless
// it is longer than an edit field shows (EditFieldText).
std::wstring DescriptionFieldText(const std::wstring& html);

// The chapters of a chapters document ("chapters": [{"startTime": s,
// "title": "..."}, ...]) sorted by start (equal starts keep their order);
// false when it holds none.
bool ParseChaptersText(const std::wstring& json, std::vector<PodcastChapter>* chapters);

// The extension, with its point and in its own case, of the last path
// segment of an address (query and fragment cut off) when it names an audio
// or video type a podcast may have (.mp3, .m4a, .ogg, .opus, .mp4 ...);
// ".mp3" for anything else.
std::wstring UrlFileExtension(const std::wstring& url);

// The multi-line report of a failed feed request (CR LF line ends).
std::wstring FormatFetchReport(const std::wstring& feedUrl, const FetchReport& report);

// The episodes list line: title, " (10 Jun 2025)" from an RFC 822 date, and
// " - " with the first 150 characters of the description without tags.
std::wstring EpisodeListLine(const PodcastEpisode& episode);

// "http://" or "https://" in any case, followed by something.
bool IsHttpAddress(const std::wstring& text);
