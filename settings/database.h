#pragma once
// "Quavelle.db": resume positions, bookmarks, favorite stations, podcast
// subscriptions, scheduled events and the song history. The rest of the
// player never sees SQL: it calls one function per statement, all over one
// connection, on the user-interface thread. A closed database makes each
// function answer as a failure (-1, false, 0 or an empty list) without
// touching any file, so the player carries on without it. Times are seconds
// since 1970 UTC; positions seconds. A write answers false (or -1) also when
// the file cannot take it (a full or read-only disk); saying so is the
// caller's (settings/database_notice.h).
#include <cstdint>
#include <string>
#include <vector>

struct Bookmark {
    int id = 0;
    std::wstring path;
    double position = 0.0;  // seconds
    std::wstring label;     // "<file name> @ m:ss", made when read
    int64_t created = 0;
};

struct FavoriteStation {
    int id = 0;
    std::wstring name;
    std::wstring url;
    int64_t created = 0;
    int sort_order = 0;     // 0 = alphabetical, 1.. = custom order
};

struct PodcastSubscription {
    int id = 0;
    std::wstring name;
    std::wstring feed_url;  // unique in the table
    std::wstring image_url; // empty when NULL
    int64_t last_updated = 0;
    int sort_order = 0;
};

struct ScheduledEvent {
    int id = 0;
    std::wstring name;
    int action = 0;           // 0 play, 1 record, 2 play and record
    int source_type = 0;      // 0 file, 1 favorite station
    std::wstring source_path;
    int radio_station_id = 0;
    int64_t scheduled_time = 0;
    int repeat_type = 0;      // 0 once, 1 daily, 2 weekly, 3 weekdays, 4 weekends, 5 monthly
    bool enabled = true;
    int64_t last_run = 0;
    int duration = 0;         // minutes, 0 = no limit
    int stop_action = 0;      // 0 both, 1 playback only, 2 recording only
    std::wstring label;       // filled only by GetScheduledEvents
};

struct SongHistoryEntry {
    int id = 0;
    std::wstring title;
    int64_t timestamp = 0;
};

// Opens (creating when missing) the database next to the settings file.
// True when open, also when it already was. A file that is locked by another
// program, damaged or not a database is left as it is; the database then
// stays closed for this run and GetDatabaseProblem tells why.
bool OpenDatabase();
void CloseDatabase();

// Why the last OpenDatabase failed; None while open or before any attempt.
enum class DatabaseProblem { None, InUse, NotADatabase, CannotOpen };
DatabaseProblem GetDatabaseProblem();
// The file OpenDatabase used or tried.
std::wstring GetDatabasePath();

// Resume positions.
double GetFilePosition(const std::wstring& path);
bool SaveFilePosition(const std::wstring& path, double position);  // false: not stored

// Bookmarks, newest first.
int AddBookmark(const std::wstring& path, double position);
std::vector<Bookmark> GetBookmarks();
bool DeleteBookmark(int id);  // false only when the statement failed

// Radio favorites.
int AddFavoriteStation(const std::wstring& name, const std::wstring& url);
std::vector<FavoriteStation> GetFavoriteStations();
bool UpdateFavoriteStation(int id, const std::wstring& name, const std::wstring& url);
bool DeleteFavoriteStation(int id);
// Numbers the rows 1..n in the order given, all or nothing; false when any
// step fails (nothing is changed then).
bool SaveFavoriteStationOrder(const std::vector<FavoriteStation>& stations);
bool ResetFavoriteStationOrder();

// Podcast subscriptions.
int AddPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl,
                           const std::wstring& imageUrl);
std::vector<PodcastSubscription> GetPodcastSubscriptions();
bool TouchPodcastSubscription(int id);
bool RenamePodcastSubscription(int id, const std::wstring& name);
bool DeletePodcastSubscription(int id);
bool SavePodcastSubscriptionOrder(const std::vector<PodcastSubscription>& subscriptions);
bool ResetPodcastSubscriptionOrder();
// The user name and password a subscription's feed needs. The password is
// kept only in the form ProtectSecret gives (for the current user), never
// in the clear; false when it cannot be protected. DeletePodcastSubscription
// removes them too. Get: false (both empty) when none are stored or the
// password cannot be unprotected.
bool SetPodcastCredentials(int subscriptionId, const std::wstring& username, const std::wstring& password);
bool GetPodcastCredentials(int subscriptionId, std::wstring* username, std::wstring* password);

// Scheduled events.
int AddScheduledEvent(const std::wstring& name, int action, int sourceType,
                      const std::wstring& sourcePath, int radioStationId,
                      int64_t scheduledTime, int repeatType, bool enabled,
                      int duration, int stopAction);
bool UpdateScheduledEvent(int id, const std::wstring& name, int action, int sourceType,
                          const std::wstring& sourcePath, int radioStationId,
                          int64_t scheduledTime, int repeatType, bool enabled,
                          int duration, int stopAction);
std::vector<ScheduledEvent> GetScheduledEvents();
std::vector<ScheduledEvent> GetDueScheduledEvents();
bool DeleteScheduledEvent(int id);
bool SetScheduledEventEnabled(int id, bool enabled);
bool SetScheduledEventLastRun(int id, int64_t time);
bool SetScheduledEventTime(int id, int64_t time);

// Song history: newest first, at most 100 kept; a repeat of the newest
// title is not stored. Add: false when a new title could not be stored.
bool AddSongHistory(const std::wstring& title);
std::vector<SongHistoryEntry> GetSongHistory();
bool ClearSongHistory();
