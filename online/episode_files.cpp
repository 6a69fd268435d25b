/*
 * Turns episode titles, dates and addresses into Windows file names and works out which chosen
 * episodes still have to be fetched. PlanEpisodeDownloads names the entire feed through
 * EpisodeBaseNames, which cleans the titles and tells equal ones apart, then walks the chosen
 * indices, skips what has no address, repeats one or is on disk, and batches the rest.
 * NothingQueuedText compares that plan with what was really queued. No state is kept between
 * calls, and the disk is seen only through `exists`.
 */
#include "online/episode_files.h"

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <set>

#include "common/text_conversion.h"

namespace {

constexpr size_t kMaxNameLength = 150;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

void TrimTrailingSpacesAndDots(std::wstring& text) {
    while (!text.empty() && (text.back() == L' ' || text.back() == L'.')) text.pop_back();
}

bool IsReservedDeviceName(const std::wstring& name) {
    // The stem ends at the first point, not the last, and loses its trailing spaces, so "CON
    // .tar.gz" is caught as "con".
    std::wstring stem = Lower(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ') stem.pop_back();
    static const wchar_t* const kNames[] = {L"con", L"prn", L"aux", L"nul"};
    for (const wchar_t* reserved : kNames)
        if (stem == reserved) return true;
    return stem.size() == 4 && (stem.compare(0, 3, L"com") == 0 || stem.compare(0, 3, L"lpt") == 0) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

// FNV-1a over the UTF-8 bytes: stable from one run to the next.
std::wstring ShortHash(const std::wstring& text) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : WideToUtf8(text)) {
        hash ^= c;
        hash *= 16777619u;
    }
    wchar_t out[16];
    std::swprintf(out, 16, L"%08x", hash);
    return out;
}

int MonthNumber(const std::wstring& name) {
    static const wchar_t* const kMonths[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                             L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    const std::wstring lower = Lower(name.substr(0, 3));
    for (int i = 0; i < 12; ++i)
        if (lower == kMonths[i]) return i + 1;
    return 0;
}

} // namespace

std::wstring SanitizeEpisodeFileName(const std::wstring& text) {
    std::wstring name;
    name.reserve(text.size());
    for (wchar_t c : text) {
        // This test must come first: wcschr also finds the terminator of its list, so a zero
        // character would otherwise become "_" instead of a space.
        if (c < 0x20 || c == 0x7F) name.push_back(L' ');
        else if (std::wcschr(L"/\"*:<>?\\|", c)) name.push_back(L'_');
        else name.push_back(c);
    }
    TrimTrailingSpacesAndDots(name);
    if (name.size() > kMaxNameLength) {
        size_t cut = kMaxNameLength;
        if (name[cut - 1] >= 0xD800 && name[cut - 1] <= 0xDBFF) --cut;  // keep surrogate pairs whole
        name.resize(cut);
        TrimTrailingSpacesAndDots(name);
    }
    // The "_" goes before the first point, "con.txt" becoming "con_.txt"; put after the extension
    // it would leave the stem reserved.
    if (IsReservedDeviceName(name)) name.insert(name.find(L'.') == std::wstring::npos ? name.size() : name.find(L'.'), L"_");
    return name;
}

std::wstring EpisodeDateText(const std::wstring& pubDate) {
    int year = 0, month = 0, day = 0;
    wchar_t monthName[8] = {};
    const size_t comma = pubDate.find(L',');
    const std::wstring rest = comma == std::wstring::npos ? pubDate : pubDate.substr(comma + 1);
    // The month test is what sends ISO dates on to the second scan. "2025-06-10" also fills all
    // three fields here, as 2025, "-06" and -10, but "-06" is no month, so the scan below runs and
    // overwrites day and year.
    const bool rfc822 = std::swscanf(rest.c_str(), L" %d %3ls %d", &day, monthName, &year) == 3 &&
                        (month = MonthNumber(monthName)) > 0;
    if (!rfc822 && std::swscanf(pubDate.c_str(), L"%4d-%2d-%2d", &year, &month, &day) != 3) return {};
    if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return {};
    wchar_t out[16];
    std::swprintf(out, 16, L"%04d-%02d-%02d", year, month, day);
    return out;
}

std::vector<std::wstring> EpisodeBaseNames(const std::vector<PodcastEpisode>& episodes) {
    std::vector<std::wstring> names;
    std::map<std::wstring, std::vector<size_t>> byName;
    for (size_t i = 0; i < episodes.size(); ++i) {
        std::wstring name = SanitizeEpisodeFileName(episodes[i].title);
        if (name.empty()) name = L"episode";
        byName[Lower(name)].push_back(i);
        names.push_back(std::move(name));
    }
    for (const auto& [key, members] : byName) {
        if (members.size() < 2) continue;
        std::map<std::wstring, int> dates;
        // Counts how many of the equal names fall on each date. With dates 10, 10 and 11 June, the
        // third episode gets its date and the first two get hashes; episodes without a readable
        // date always get a hash.
        for (size_t i : members) ++dates[EpisodeDateText(episodes[i].pubDate)];
        for (size_t i : members) {
            const std::wstring date = EpisodeDateText(episodes[i].pubDate);
            if (!date.empty() && dates[date] == 1) {
                names[i] += L" (" + date + L")";
            } else {
                const std::wstring& identity = episodes[i].guid.empty() ? episodes[i].audioUrl : episodes[i].guid;
                names[i] += L" [" + ShortHash(identity) + L"]";
            }
        }
    }
    return names;
}

const char* NothingQueuedText(const DownloadPlan& plan, int queued, bool all) {
    // The manager left out what it is fetching already: those are downloading.
    if (static_cast<int>(plan.batch.size()) > queued) return "Downloading";
    // The test for more than 0 keeps an empty selection, where both counts are 0, from reading as
    // downloaded. With 3 chosen, 2 on disk and 1 without an address, the last text is returned.
    if (!all && plan.onDisk > 0 && plan.onDisk == plan.chosen) return "All selected episodes already downloaded";
    return "No episodes to download";
}

DownloadPlan PlanEpisodeDownloads(const std::vector<PodcastEpisode>& episodes, const std::vector<int>& indices,
                                  const std::wstring& folder, const std::function<bool(const std::wstring&)>& exists) {
    DownloadPlan plan;
    // Named from the whole feed, not just the chosen episodes, so that a file name does not depend
    // on what else is selected and `exists` can find it again later.
    const std::vector<std::wstring> bases = EpisodeBaseNames(episodes);
    std::set<std::wstring> taken;  // file names of this command, in lower case
    std::set<std::wstring> addresses;  // one download per address
    for (int index : indices) {
        if (index < 0 || static_cast<size_t>(index) >= episodes.size()) continue;
        const PodcastEpisode& episode = episodes[static_cast<size_t>(index)];
        ++plan.chosen;
        if (episode.audioUrl.empty() || addresses.count(episode.audioUrl)) {
            ++plan.skipped;
            continue;
        }
        const std::wstring& base = bases[static_cast<size_t>(index)];
        const std::wstring extension = UrlFileExtension(episode.audioUrl);
        std::wstring fileName = base + extension;
        if (exists(folder + fileName)) {
            ++plan.skipped;
            ++plan.onDisk;
            continue;
        }
        // Unique base names can still clash once written out: a title that itself reads "News
        // (2025-06-10)" equals a dated "News". n is raised before use, so the first suffix is "
        // (2)".
        for (int n = 1; taken.count(Lower(fileName)); ) {
            ++n;
            fileName = base + L" (" + std::to_wstring(n) + L")" + extension;
        }
        taken.insert(Lower(fileName));
        addresses.insert(episode.audioUrl);
        plan.batch.push_back({folder + fileName, episode.audioUrl});
    }
    return plan;
}
