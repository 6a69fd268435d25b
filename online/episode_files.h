#pragma once
// Names of downloaded episode files and the plan of one download command.
// Pure; no Win32.
#include <functional>
#include <string>
#include <vector>

#include "online/download_manager.h"
#include "online/podcast_feed.h"

// A file-name part made from a title: characters Windows forbids in names
// (/ " * : < > ? \ |) become "_", control characters a space; at most 150
// characters; no trailing spaces or full stops; a reserved device name (CON,
// PRN, AUX, NUL, COM1..9, LPT1..9, before any extension) gets a "_".
// Empty when nothing is left.
std::wstring SanitizeEpisodeFileName(const std::wstring& text);

// The file name (without extension) of each episode of one feed: its
// sanitized title, or "episode". Episodes whose names would be the same
// (letter case aside) are told apart by their date, " (2025-06-10)", or,
// when that does not tell them apart, by a short hash of their guid or
// address, " [1a2b3c4d]"; so one name always stands for one episode.
std::vector<std::wstring> EpisodeBaseNames(const std::vector<PodcastEpisode>& episodes);

// The date of an RFC 822 ("Tue, 10 Jun 2025 ...") or ISO 8601 ("2025-06-10...")
// publication date as "2025-06-10"; empty when it reads as neither.
std::wstring EpisodeDateText(const std::wstring& pubDate);

struct DownloadPlan {
    std::vector<EpisodeDownload> batch;
    int skipped = 0;  // no address, one already in the batch, or already on disk
    int onDisk = 0;   // of the skipped: already on disk
    int chosen = 0;   // episodes the indices named
};

// What the download command says when the manager queued nothing of the
// plan (`queued` of its batch, the rest it is fetching already): that the
// episodes are still downloading, that every chosen one is on disk (for a
// selection), or that there is nothing to download. An English text.
const char* NothingQueuedText(const DownloadPlan& plan, int queued, bool all);

// The downloads of the episodes at `indices` (ascending; outside ones
// ignored) into `folder` (ending with "\"). `exists` tells whether a path is
// taken on disk. Two episodes of one command never share a file name: a
// clash gets " (2)", " (3)" ... before the extension; episodes that share an
// address are fetched once, by the first of them.
DownloadPlan PlanEpisodeDownloads(const std::vector<PodcastEpisode>& episodes, const std::vector<int>& indices,
                                  const std::wstring& folder, const std::function<bool(const std::wstring&)>& exists);
