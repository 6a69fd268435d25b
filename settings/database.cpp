// The application database: schema, migrations and one wrapper per statement
// over one process-wide connection. User-interface thread only; statements
// live only inside one call, so closing never meets an open statement.
#include "settings/database.h"

#include <sqlite3.h>

#include <ctime>

#include "app/text_helpers.h"
#include "settings/database_internal.h"
#include "settings/settings_file.h"

namespace {

sqlite3* Database = nullptr;   // null while closed or after a failed open
std::wstring DatabasePath;     // computed by OpenDatabase

const char* const kCreateFilePositions =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  "
    "last_updated INTEGER);";
const char* const kCreateOtherTables[] = {
    "CREATE TABLE IF NOT EXISTS bookmarks (  id INTEGER PRIMARY KEY AUTOINCREMENT,  path TEXT NOT NULL,  "
    "position REAL NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT "
    "NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  last_updated INTEGER NOT NULL);",
    "CREATE TABLE IF NOT EXISTS scheduled_events (  id INTEGER PRIMARY KEY AUTOINCREMENT,  name TEXT NOT "
    "NULL,  action INTEGER NOT NULL,  source_type INTEGER NOT NULL,  source_path TEXT NOT NULL,  "
    "radio_station_id INTEGER DEFAULT 0,  scheduled_time INTEGER NOT NULL,  repeat_type INTEGER DEFAULT "
    "0,  enabled INTEGER DEFAULT 1,  last_run INTEGER DEFAULT 0,  duration INTEGER DEFAULT 0,  "
    "stop_action INTEGER DEFAULT 0);",
};
// Each fails harmlessly once its column or table exists.
const char* const kMigrations[] = {
    "ALTER TABLE scheduled_events ADD COLUMN duration INTEGER DEFAULT 0;",
    "ALTER TABLE scheduled_events ADD COLUMN stop_action INTEGER DEFAULT 0;",
    "ALTER TABLE radio_favorites ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "ALTER TABLE podcast_subscriptions ADD COLUMN sort_order INTEGER DEFAULT 0;",
    "CREATE TABLE IF NOT EXISTS song_history (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "timestamp INTEGER NOT NULL);",
};

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Executes a statement, freeing any error text; true on SQLITE_OK.
bool Execute(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(Database, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    explicit Statement(const char* sql) {
        if (Database && sqlite3_prepare_v2(Database, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Text(int index, const std::wstring& value) {
        std::string utf8 = WideToUtf8(value);
        sqlite3_bind_text(stmt_, index, utf8.c_str(), -1, SQLITE_TRANSIENT);
    }
    void Int(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    void Int64(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Double(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    int Step() { return sqlite3_step(stmt_); }
    void Reset() { sqlite3_reset(stmt_); }

    int ColumnInt(int column) { return sqlite3_column_int(stmt_, column); }
    int64_t ColumnInt64(int column) { return sqlite3_column_int64(stmt_, column); }
    double ColumnDouble(int column) { return sqlite3_column_double(stmt_, column); }
    // The stored bytes of a text column; false for NULL.
    bool ColumnUtf8(int column, std::string* out) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        if (!text) return false;
        out->assign(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column));
        return true;
    }
    // NULL reads as an empty text.
    std::wstring ColumnText(int column) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        return text ? Utf8ToWide(reinterpret_cast<const char*>(text)) : std::wstring();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Insert: the new id (cut to 32 bits) when the step is done, else -1.
int InsertResult(Statement& statement) {
    if (statement.Step() != SQLITE_DONE) return -1;
    return static_cast<int>(sqlite3_last_insert_rowid(Database));
}

// A statement of the form "... WHERE id = ?" with one leading value.
template <typename Bind>
bool UpdateById(const char* sql, int id, int idIndex, Bind bind) {
    if (!Database) return false;
    Statement statement(sql);
    if (!statement.ok()) return false;
    bind(statement);
    statement.Int(idIndex, id);
    return statement.Step() == SQLITE_DONE;
}

bool DeleteById(const char* sql, int id) {
    return UpdateById(sql, id, 1, [](Statement&) {});
}

// Numbers the rows 1..n in one transaction; any failing step rolls it back.
template <typename Row>
bool SaveOrder(const char* sql, const std::vector<Row>& rows) {
    if (!Database) return false;
    Statement statement(sql);
    if (!statement.ok()) return false;
    if (!Execute("BEGIN IMMEDIATE;")) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        statement.Reset();
        statement.Int(1, static_cast<int>(i + 1));
        statement.Int(2, rows[i].id);
        if (statement.Step() != SQLITE_DONE) {
            statement.Reset();
            Execute("ROLLBACK;");
            return false;
        }
    }
    statement.Reset();
    if (!Execute("COMMIT;")) {
        Execute("ROLLBACK;");
        return false;
    }
    return true;
}

const char* const kEventColumns =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, "
    "enabled, last_run, duration, stop_action FROM scheduled_events ";

ScheduledEvent ReadEvent(Statement& s) {
    ScheduledEvent e;
    e.id = s.ColumnInt(0);
    e.name = s.ColumnText(1);
    e.action = s.ColumnInt(2);
    e.source_type = s.ColumnInt(3);
    e.source_path = s.ColumnText(4);
    e.radio_station_id = s.ColumnInt(5);
    e.scheduled_time = s.ColumnInt64(6);
    e.repeat_type = s.ColumnInt(7);
    e.enabled = s.ColumnInt(8) != 0;
    e.last_run = s.ColumnInt64(9);
    e.duration = s.ColumnInt(10);
    e.stop_action = s.ColumnInt(11);
    return e;
}

std::vector<ScheduledEvent> ReadEvents(Statement& statement) {
    std::vector<ScheduledEvent> events;
    while (statement.Step() == SQLITE_ROW) events.push_back(ReadEvent(statement));
    return events;
}

} // namespace

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

std::wstring BookmarkLabel(const std::wstring& path, double position) {
    // Whole seconds; a damaged row (negative, NaN, huge) must not overflow.
    int s = 0;
    if (position >= 2147483647.0) {
        s = 2147483647;
    } else if (position > 0) {
        s = static_cast<int>(position);
    }
    int h = s / 3600;
    wchar_t time[48];
    if (h > 0) {
        swprintf(time, 48, L"%d:%02d:%02d", h, (s % 3600) / 60, s % 60);
    } else {
        swprintf(time, 48, L"%d:%02d", (s % 3600) / 60, s % 60);
    }
    return GetFileNameFromPath(path) + L" @ " + time;
}

std::wstring ScheduledEventLabel(const ScheduledEvent& e) {
    static const wchar_t* const kActions[] = {L"Play", L"Record", L"Play+Record"};
    static const wchar_t* const kRepeats[] = {L"Once", L"Daily", L"Weekly", L"Weekdays", L"Weekends",
                                              L"Monthly"};
    std::wstring label = e.enabled ? L"[On] " : L"[Off] ";
    label += e.name + L" - ";
    label += (e.action >= 0 && e.action <= 2) ? kActions[e.action] : L"Unknown";
    label += L" @ ";
    time_t when = static_cast<time_t>(e.scheduled_time);
    if (const tm* local = std::localtime(&when)) {
        wchar_t text[64] = {};
        wcsftime(text, 64, L"%Y-%m-%d %H:%M", local);
        label += text;
    }
    label += L" (";
    label += (e.repeat_type >= 0 && e.repeat_type <= 5) ? kRepeats[e.repeat_type] : L"Unknown";
    label += L")";
    if (e.duration > 0) label += L" [" + std::to_wstring(e.duration) + L" min]";
    return label;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool OpenDatabaseAt(const std::wstring& path) {
    if (Database) return true;
    DatabasePath = path;
    sqlite3* connection = nullptr;
    if (sqlite3_open(WideToUtf8(DatabasePath).c_str(), &connection) != SQLITE_OK) {
        sqlite3_close(connection);
        Database = nullptr;
        return false;
    }
    Database = connection;
    sqlite3_busy_timeout(Database, kDatabaseBusyTimeoutMs);
    Execute("PRAGMA journal_mode=WAL;");
    if (!Execute(kCreateFilePositions)) {
        sqlite3_close(Database);
        Database = nullptr;
        return false;
    }
    for (const char* sql : kCreateOtherTables) Execute(sql);
    for (const char* sql : kMigrations) sqlite3_exec(Database, sql, nullptr, nullptr, nullptr);
    return true;
}

bool OpenDatabase() {
    if (Database) return true;
    return OpenDatabaseAt(DataFileLocation(L"Quavelle.db"));
}

void CloseDatabase() {
    if (!Database) return;
    sqlite3_close(Database);
    Database = nullptr;
}

bool IsDatabaseOpen() { return Database != nullptr; }

// ---------------------------------------------------------------------------
// Resume positions
// ---------------------------------------------------------------------------

double GetFilePosition(const std::wstring& path) {
    if (!Database) return 0;
    Statement s("SELECT position FROM file_positions WHERE path = ?;");
    if (!s.ok()) return 0;
    s.Text(1, path);
    return s.Step() == SQLITE_ROW ? s.ColumnDouble(0) : 0;
}

void SaveFilePosition(const std::wstring& path, double position) {
    if (!Database) return;
    Statement s("INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);");
    if (!s.ok()) return;
    s.Text(1, path);
    s.Double(2, position);
    s.Int64(3, Now());
    s.Step();
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

int AddBookmark(const std::wstring& path, double position) {
    if (!Database) return -1;
    Statement s("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);");
    if (!s.ok()) return -1;
    s.Text(1, path);
    s.Double(2, position);
    s.Int64(3, Now());
    return InsertResult(s);
}

std::vector<Bookmark> GetBookmarks() {
    std::vector<Bookmark> rows;
    if (!Database) return rows;
    Statement s("SELECT id, path, position, created FROM bookmarks ORDER BY created DESC;");
    if (!s.ok()) return rows;
    while (s.Step() == SQLITE_ROW) {
        Bookmark b;
        b.id = s.ColumnInt(0);
        b.path = s.ColumnText(1);
        b.position = s.ColumnDouble(2);
        b.created = s.ColumnInt64(3);
        b.label = BookmarkLabel(b.path, b.position);
        rows.push_back(std::move(b));
    }
    return rows;
}

bool DeleteBookmark(int id) { return DeleteById("DELETE FROM bookmarks WHERE id = ?;", id); }

// ---------------------------------------------------------------------------
// Radio favorites
// ---------------------------------------------------------------------------

int AddFavoriteStation(const std::wstring& name, const std::wstring& url) {
    if (!Database) return -1;
    Statement s(
        "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
        "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));");
    if (!s.ok()) return -1;
    s.Text(1, name);
    s.Text(2, url);
    s.Int64(3, Now());
    return InsertResult(s);
}

std::vector<FavoriteStation> GetFavoriteStations() {
    std::vector<FavoriteStation> rows;
    if (!Database) return rows;
    Statement s(
        "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name "
        "COLLATE NOCASE ASC;");
    if (!s.ok()) return rows;
    while (s.Step() == SQLITE_ROW) {
        FavoriteStation f;
        f.id = s.ColumnInt(0);
        f.name = s.ColumnText(1);
        f.url = s.ColumnText(2);
        f.created = s.ColumnInt64(3);
        f.sort_order = s.ColumnInt(4);
        rows.push_back(std::move(f));
    }
    return rows;
}

bool UpdateFavoriteStation(int id, const std::wstring& name, const std::wstring& url) {
    return UpdateById("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;", id, 3,
                      [&](Statement& s) {
                          s.Text(1, name);
                          s.Text(2, url);
                      });
}

bool DeleteFavoriteStation(int id) { return DeleteById("DELETE FROM radio_favorites WHERE id = ?;", id); }

bool SaveFavoriteStationOrder(const std::vector<FavoriteStation>& stations) {
    return SaveOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", stations);
}

bool ResetFavoriteStationOrder() {
    return Database && Execute("UPDATE radio_favorites SET sort_order = 0;");
}

// ---------------------------------------------------------------------------
// Podcast subscriptions
// ---------------------------------------------------------------------------

int AddPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl,
                           const std::wstring& imageUrl) {
    if (!Database) return -1;
    Statement s(
        "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, "
        "?, ?, ?, (SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM "
        "podcast_subscriptions));");
    if (!s.ok()) return -1;
    s.Text(1, name);
    s.Text(2, feedUrl);
    s.Text(3, imageUrl);
    s.Int64(4, Now());
    return InsertResult(s);
}

std::vector<PodcastSubscription> GetPodcastSubscriptions() {
    std::vector<PodcastSubscription> rows;
    if (!Database) return rows;
    Statement s(
        "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY "
        "sort_order ASC, name COLLATE NOCASE ASC;");
    if (!s.ok()) return rows;
    while (s.Step() == SQLITE_ROW) {
        PodcastSubscription p;
        p.id = s.ColumnInt(0);
        p.name = s.ColumnText(1);
        p.feed_url = s.ColumnText(2);
        p.image_url = s.ColumnText(3);
        p.last_updated = s.ColumnInt64(4);
        p.sort_order = s.ColumnInt(5);
        rows.push_back(std::move(p));
    }
    return rows;
}

bool TouchPodcastSubscription(int id) {
    return UpdateById("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;", id, 2,
                      [](Statement& s) { s.Int64(1, Now()); });
}

bool DeletePodcastSubscription(int id) {
    return DeleteById("DELETE FROM podcast_subscriptions WHERE id = ?;", id);
}

bool SavePodcastSubscriptionOrder(const std::vector<PodcastSubscription>& subscriptions) {
    return SaveOrder("UPDATE podcast_subscriptions SET sort_order = ? WHERE id = ?;", subscriptions);
}

bool ResetPodcastSubscriptionOrder() {
    return Database && Execute("UPDATE podcast_subscriptions SET sort_order = 0;");
}

// ---------------------------------------------------------------------------
// Scheduled events
// ---------------------------------------------------------------------------

int AddScheduledEvent(const std::wstring& name, int action, int sourceType, const std::wstring& sourcePath,
                      int radioStationId, int64_t scheduledTime, int repeatType, bool enabled, int duration,
                      int stopAction) {
    if (!Database) return -1;
    Statement s(
        "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
        "scheduled_time, repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, 0, ?, ?);");
    if (!s.ok()) return -1;
    s.Text(1, name);
    s.Int(2, action);
    s.Int(3, sourceType);
    s.Text(4, sourcePath);
    s.Int(5, radioStationId);
    s.Int64(6, scheduledTime);
    s.Int(7, repeatType);
    s.Int(8, enabled ? 1 : 0);
    s.Int(9, duration);
    s.Int(10, stopAction);
    return InsertResult(s);
}

bool UpdateScheduledEvent(int id, const std::wstring& name, int action, int sourceType,
                          const std::wstring& sourcePath, int radioStationId, int64_t scheduledTime,
                          int repeatType, bool enabled, int duration, int stopAction) {
    return UpdateById(
        "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, "
        "radio_station_id = ?, scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = "
        "? WHERE id = ?;",
        id, 11, [&](Statement& s) {
            s.Text(1, name);
            s.Int(2, action);
            s.Int(3, sourceType);
            s.Text(4, sourcePath);
            s.Int(5, radioStationId);
            s.Int64(6, scheduledTime);
            s.Int(7, repeatType);
            s.Int(8, enabled ? 1 : 0);
            s.Int(9, duration);
            s.Int(10, stopAction);
        });
}

std::vector<ScheduledEvent> GetScheduledEvents() {
    if (!Database) return {};
    Statement s((std::string(kEventColumns) + "ORDER BY scheduled_time ASC;").c_str());
    if (!s.ok()) return {};
    std::vector<ScheduledEvent> events = ReadEvents(s);
    for (ScheduledEvent& e : events) e.label = ScheduledEventLabel(e);
    return events;
}

std::vector<ScheduledEvent> GetDueScheduledEvents() {
    if (!Database) return {};
    Statement s((std::string(kEventColumns) +
                 "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY "
                 "scheduled_time ASC;")
                    .c_str());
    if (!s.ok()) return {};
    s.Int64(1, Now());
    return ReadEvents(s);
}

bool DeleteScheduledEvent(int id) { return DeleteById("DELETE FROM scheduled_events WHERE id = ?;", id); }

bool SetScheduledEventEnabled(int id, bool enabled) {
    return UpdateById("UPDATE scheduled_events SET enabled = ? WHERE id = ?;", id, 2,
                      [&](Statement& s) { s.Int(1, enabled ? 1 : 0); });
}

bool SetScheduledEventLastRun(int id, int64_t time) {
    return UpdateById("UPDATE scheduled_events SET last_run = ? WHERE id = ?;", id, 2,
                      [&](Statement& s) { s.Int64(1, time); });
}

bool SetScheduledEventTime(int id, int64_t time) {
    return UpdateById("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;", id, 2,
                      [&](Statement& s) { s.Int64(1, time); });
}

// ---------------------------------------------------------------------------
// Song history
// ---------------------------------------------------------------------------

void AddSongHistory(const std::wstring& title) {
    if (!Database || title.empty()) return;
    std::string utf8 = WideToUtf8(title);
    {
        // Byte for byte, as stored: a repeat of the newest title is dropped.
        Statement last("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
        if (last.ok() && last.Step() == SQLITE_ROW) {
            std::string newest;
            if (last.ColumnUtf8(0, &newest) && newest == utf8) return;
        }
    }
    {
        Statement insert("INSERT INTO song_history (title, timestamp) VALUES (?, ?);");
        if (insert.ok()) {
            insert.Text(1, title);
            insert.Int64(2, Now());
            insert.Step();
        }
    }
    Execute("DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT "
            "100);");
}

std::vector<SongHistoryEntry> GetSongHistory() {
    std::vector<SongHistoryEntry> rows;
    if (!Database) return rows;
    Statement s("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;");
    if (!s.ok()) return rows;
    while (s.Step() == SQLITE_ROW) {
        SongHistoryEntry e;
        e.id = s.ColumnInt(0);
        e.title = s.ColumnText(1);
        e.timestamp = s.ColumnInt64(2);
        rows.push_back(std::move(e));
    }
    return rows;
}

void ClearSongHistory() {
    if (Database) Execute("DELETE FROM song_history;");
}
