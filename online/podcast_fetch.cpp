/*
 * Joins the podcast GET to the text readers. Each call empties its output list, fetches a body,
 * hands the decoded text to the matching parser and returns whether the list then holds anything.
 */
#include "online/podcast_fetch.h"

#include "online/podcast_http.h"

bool FetchFeed(const std::wstring& feedUrl, std::wstring* channelTitle, std::vector<PodcastEpisode>* episodes,
               const std::wstring& username, const std::wstring& password, FetchReport* report) {
    episodes->clear();
    const std::wstring body = PodcastHttpGetAuth(feedUrl, username, password, report);
    // Without a body the reader never runs: channelTitle stays untouched and the report stays as
    // the GET filled it.
    if (body.empty()) return false;
    return ParseFeedText(body, channelTitle, episodes, report);
}

bool LoadPodcastChapters(const std::wstring& chaptersUrl, std::vector<Chapter>* chapters) {
    chapters->clear();
    if (chaptersUrl.empty()) return false;
    // The parser has a chapter type of its own, so its result is collected here and moved over,
    // order kept.
    std::vector<PodcastChapter> found;
    if (!ParseChaptersText(PodcastHttpGet(chaptersUrl), &found)) return false;
    for (PodcastChapter& chapter : found) chapters->push_back(Chapter{chapter.start, std::move(chapter.title)});
    return !chapters->empty();
}

bool SearchItunes(const std::wstring& base, const std::wstring& term, std::vector<PodcastSearchResult>* results) {
    results->clear();
    const std::wstring reply = PodcastHttpGet(ItunesSearchAddress(base, term));
    if (reply.empty()) return false;
    *results = ParseItunesResults(reply);
    return !results->empty();
}
