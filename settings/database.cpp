// The application database: schema, migrations and one wrapper per statement
// over one process-wide connection. User-interface thread only; statements
// live only inside one call, so closing never meets an open statement.
#include "settings/database.h"

#include <sqlite3.h>

#include <ctime>

#include "common/file_names.h"
#include "common/text_conversion.h"
#include "settings/database_internal.h"
#include "settings/localization.h"
#include "settings/settings_file.h"
#include "settings/settings_text.h"

namespace {

// Keeps resume positions, bookmarks, radio stations, podcasts, scheduled events and song history
// in SQLite through this one shared connection. OpenDatabase or OpenDatabaseAt has to succeed
// first; until then ReadRows gives an empty list, Run gives false and Insert gives -1. Single
// writes go through Run, or through Insert where the new id is wanted. Lists come from ReadRows,
// which hands each row to a Read function that fills a record column by column. SaveOrder is the
// one path that wraps several writes in an explicit transaction.
sqlite3* Database = nullptr;   // null while closed or after a failed open
std::wstring DatabasePath;     // computed by OpenDatabase
// Outcome of the latest attempt to open; CloseDatabase leaves it as it is, and the next attempt
// starts by setting it back to None.
DatabaseProblem Problem = DatabaseProblem::None;

// Kept apart from the other tables because OpenDatabaseAt uses its result to decide whether the
// file is usable at all.
const char* const kCreateFilePositions =
    "CREATE TABLE IF NOT EXISTS file_positions (  path TEXT PRIMARY KEY,  position REAL,  "
    "last_updated INTEGER);";
// These texts have no sort_order column; it comes from kMigrations, for new files too. In a new
// file duration and stop_action already exist, so the first two migrations fail there and the
// sort_order ones take effect.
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

// Seconds since 1970, independent of the time zone. Stored times use the same unit, so SQL can
// compare them as plain integers.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Executes a statement, freeing any error text; its result code.
int ExecuteCode(const char* sql) {
    // SQLite allocates the message, so it has to go back through sqlite3_free, which accepts null
    // when there was no error. Callers make sure the connection is open before coming here.
    char* error = nullptr;
    int rc = sqlite3_exec(Database, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    return rc;
}

// True on SQLITE_OK.
bool Execute(const char* sql) { return ExecuteCode(sql) == SQLITE_OK; }

// The low byte of a result code is the primary code, and extended codes add detail above it. For
// example, 261 (busy during recovery) & 0xFF = 5, which is SQLITE_BUSY, so it still maps to InUse.
DatabaseProblem ProblemOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return DatabaseProblem::InUse;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return DatabaseProblem::NotADatabase;
    default:
        return DatabaseProblem::CannotOpen;
    }
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    // While the database is closed, or when the SQL does not compile (a table that does not exist,
    // for example), stmt_ stays null. Callers have to check ok() before they bind or step.
    explicit Statement(const char* sql) {
        if (Database && sqlite3_prepare_v2(Database, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Text(int index, const std::wstring& value) {
        std::string utf8 = WideToUtf8(value);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, because utf8 is gone when
        // this method returns but the statement is stepped later.
        sqlite3_bind_text(stmt_, index, utf8.c_str(), -1, SQLITE_TRANSIENT);
    }
    void Int(int index, int value) { sqlite3_bind_int(stmt_, index, value); }
    void Int64(int index, int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
    void Double(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
    // Gives the raw code: SQLITE_ROW while there is a row to read, SQLITE_DONE at the end,
    // anything else is an error. The Column methods are only meaningful right after SQLITE_ROW.
    int Step() { return sqlite3_step(stmt_); }
    // Makes a stepped statement ready to bind and run again. The bound values stay until they are
    // replaced.
    void Reset() { sqlite3_reset(stmt_); }

    int ColumnInt(int column) { return sqlite3_column_int(stmt_, column); }
    int64_t ColumnInt64(int column) { return sqlite3_column_int64(stmt_, column); }
    double ColumnDouble(int column) { return sqlite3_column_double(stmt_, column); }
    // The stored bytes of a text column; false for NULL.
    bool ColumnUtf8(int column, std::string* out) {
        const unsigned char* text = sqlite3_column_text(stmt_, column);
        if (!text) return false;
        // The length is asked for after sqlite3_column_text, so it counts the bytes of the UTF-8
        // form just fetched. The copy is needed because SQLite's pointer ends with the next step
        // or finalize.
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

// Binds values to the parameters 1..n in order; values never become SQL text.
void Bind(Statement& s, int index, const std::wstring& value) { s.Text(index, value); }
void Bind(Statement& s, int index, int value) { s.Int(index, value); }
// Stored as exactly 1 or 0, which the query for due events relies on when it tests enabled = 1.
void Bind(Statement& s, int index, bool value) { s.Int(index, value ? 1 : 0); }
void Bind(Statement& s, int index, int64_t value) { s.Int64(index, value); }
void Bind(Statement& s, int index, double value) { s.Double(index, value); }

// The type of each value picks the Bind overload, and the comma fold runs left to right, so the
// order of the arguments has to match the order of the question marks in the SQL.
template <typename... Values>
void BindAll([[maybe_unused]] Statement& s, const Values&... values) {
    // SQLite numbers parameters from 1 but result columns from 0; ReadColumns starts at 0 for that
    // reason.
    [[maybe_unused]] int index = 1;
    (Bind(s, index++, values), ...);
}

// Runs one statement with its values; true when the step is done, false
// while closed or when prepare or step fails.
template <typename... Values>
bool Run(const char* sql, const Values&... values) {
    if (!Database) return false;
    Statement statement(sql);
    if (!statement.ok()) return false;
    BindAll(statement, values...);
    // An UPDATE or DELETE that matches no row also ends in SQLITE_DONE. True therefore means that
    // the statement ran, not that a row changed.
    return statement.Step() == SQLITE_DONE;
}

// Insert: the new id (cut to 32 bits) when the step is done, else -1.
template <typename... Values>
int Insert(const char* sql, const Values&... values) {
    if (!Run(sql, values...)) return -1;
    // The row id belongs to the connection, so it has to be read before any other insert runs on
    // it.
    return static_cast<int>(sqlite3_last_insert_rowid(Database));
}

// Every row of a query, each made into a record by read; empty while closed
// or when prepare fails.
template <typename Record, typename... Values>
std::vector<Record> ReadRows(const char* sql, Record (*read)(Statement&), const Values&... values) {
    std::vector<Record> rows;
    if (!Database) return rows;
    Statement statement(sql);
    if (!statement.ok()) return rows;
    // From here each SQLITE_ROW becomes one record. Any other code ends the loop, so an error
    // partway returns the rows read up to then.
    BindAll(statement, values...);
    while (statement.Step() == SQLITE_ROW) rows.push_back(read(statement));
    return rows;
}

// Numbers the rows 1..n in one transaction; any failing step rolls it back.
template <typename Row>
bool SaveOrder(const char* sql, const std::vector<Row>& rows) {
    if (!Database) return false;
    // Prepared before the transaction begins, so SQL that does not compile returns without leaving
    // a transaction open.
    Statement statement(sql);
    if (!statement.ok()) return false;
    // IMMEDIATE takes the write lock at once, so a lock held by another connection shows here,
    // before any row is changed.
    if (!Execute("BEGIN IMMEDIATE;")) return false;
    for (size_t i = 0; i < rows.size(); ++i) {
        // A statement that has been stepped does not accept new bindings until it is reset. On the
        // first pass this does nothing.
        statement.Reset();
        // The place in the list becomes the number: the row at index 0 gets 1, the one at index 2
        // gets 3. Zero is left to mean "not ordered by hand". An id that no longer exists updates
        // nothing and does not stop the loop.
        statement.Int(1, static_cast<int>(i + 1));
        statement.Int(2, rows[i].id);
        if (statement.Step() != SQLITE_DONE) {
            // Ends the failed statement before the rollback, so it is not still active on the
            // connection.
            statement.Reset();
            Execute("ROLLBACK;");
            return false;
        }
    }
    statement.Reset();
    if (!Execute("COMMIT;")) {
        // A COMMIT that fails, when the database is busy for instance, can leave the transaction
        // open, and the next BEGIN would then fail. The rollback closes it.
        Execute("ROLLBACK;");
        return false;
    }
    return true;
}

// Ends in a space because callers append WHERE or ORDER BY directly. The order of the columns is
// the order in which ReadEvent lists its fields, so a change to one needs the same change in the
// other.
const char* const kEventColumns =
    "SELECT id, name, action, source_type, source_path, radio_station_id, scheduled_time, repeat_type, "
    "enabled, last_run, duration, stop_action FROM scheduled_events ";

// Reads columns 0..n-1 in order into the given fields; a NULL text reads as
// an empty one.
void Column(Statement& s, int index, std::wstring* out) { *out = s.ColumnText(index); }
void Column(Statement& s, int index, int* out) { *out = s.ColumnInt(index); }
void Column(Statement& s, int index, bool* out) { *out = s.ColumnInt(index) != 0; }
void Column(Statement& s, int index, int64_t* out) { *out = s.ColumnInt64(index); }
void Column(Statement& s, int index, double* out) { *out = s.ColumnDouble(index); }

// The type of each pointer picks the Column overload, and the position in the argument list is the
// column number. A field out of place would silently read its neighbour's value.
template <typename... Fields>
void ReadColumns(Statement& s, Fields*... fields) {
    int index = 0;
    (Column(s, index++, fields), ...);
}

// Leaves label unset. GetScheduledEvents fills it afterwards, while GetDueScheduledEvents returns
// the events without it.
ScheduledEvent ReadEvent(Statement& s) {
    ScheduledEvent e;
    ReadColumns(s, &e.id, &e.name, &e.action, &e.source_type, &e.source_path, &e.radio_station_id,
                &e.scheduled_time, &e.repeat_type, &e.enabled, &e.last_run, &e.duration, &e.stop_action);
    return e;
}

Bookmark ReadBookmark(Statement& s) {
    Bookmark b;
    ReadColumns(s, &b.id, &b.path, &b.position, &b.created);
    // The label is not stored but built from the path and position on each read.
    b.label = BookmarkLabel(b.path, b.position);
    return b;
}

FavoriteStation ReadFavoriteStation(Statement& s) {
    FavoriteStation f;
    ReadColumns(s, &f.id, &f.name, &f.url, &f.created, &f.sort_order);
    return f;
}

PodcastSubscription ReadPodcastSubscription(Statement& s) {
    PodcastSubscription p;
    ReadColumns(s, &p.id, &p.name, &p.feed_url, &p.image_url, &p.last_updated, &p.sort_order);
    return p;
}

SongHistoryEntry ReadSongHistoryEntry(Statement& s) {
    SongHistoryEntry e;
    ReadColumns(s, &e.id, &e.title, &e.timestamp);
    return e;
}

} // namespace

// ---------------------------------------------------------------------------
// Labels
// ---------------------------------------------------------------------------

std::wstring BookmarkLabel(const std::wstring& path, double position) {
    // Whole seconds; a damaged row (negative, NaN, huge) must not overflow.
    int s = 0;
    // The cast below is defined only for values that fit an int, hence the limit first. NaN fails
    // both comparisons and keeps s at 0, as do negative positions.
    if (position >= 2147483647.0) {
        s = 2147483647;
    } else if (position > 0) {
        s = static_cast<int>(position);
    }
    // For example, 3725.9 becomes s = 3725, so h = 1, minutes = 125 / 60 = 2 and seconds = 5,
    // shown as "1:02:05". A position of 65.4 has no hours and shows as "1:05".
    int h = s / 3600;
    wchar_t time[48];
    if (h > 0) {
        swprintf(time, 48, L"%d:%02d:%02d", h, (s % 3600) / 60, s % 60);
    } else {
        swprintf(time, 48, L"%d:%02d", (s % 3600) / 60, s % 60);
    }
    return GetFileNameFromPath(path) + L" @ " + time;
}

// Builds the line shown for an event. An enabled event "News" with action 1, repeat_type 1 and
// duration 30 reads, in English, "[On] News - Record @ date time (Daily) [30 min]".
std::wstring ScheduledEventLabel(const ScheduledEvent& e) {
    // The words are looked up in the active language; the name, the date and
    // the punctuation stay as they are.
    static const char* const kActions[] = {"Play", "Record", "Play+Record"};
    static const char* const kRepeats[] = {"Once", "Daily", "Weekly", "Weekdays", "Weekends", "Monthly"};
    std::wstring label = TranslateText(e.enabled ? "[On]" : "[Off]");
    label += L" " + e.name + L" - ";
    // The number comes from the database and may lie outside the table, so it is checked before it
    // is used as an index. The same holds for repeat_type below.
    label += TranslateText((e.action >= 0 && e.action <= 2) ? kActions[e.action] : "Unknown");
    label += L" @ ";
    time_t when = static_cast<time_t>(e.scheduled_time);
    // localtime gives null for a time it cannot represent; the label then simply has no date.
    if (const tm* local = std::localtime(&when)) {
        wchar_t text[64] = {};
        wcsftime(text, 64, L"%Y-%m-%d %H:%M", local);
        label += text;
    }
    label += L" (";
    label += TranslateText((e.repeat_type >= 0 && e.repeat_type <= 5) ? kRepeats[e.repeat_type] : "Unknown");
    label += L")";
    if (e.duration > 0) label += L" [" + std::to_wstring(e.duration) + L" min]";
    return label;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool OpenDatabaseAt(const std::wstring& path) {
    // An open connection is kept whatever path is passed. Switching to another file needs
    // CloseDatabase first.
    if (Database) return true;
    DatabasePath = path;
    Problem = DatabaseProblem::None;
    sqlite3* connection = nullptr;
    int rc = sqlite3_open(WideToUtf8(DatabasePath).c_str(), &connection);
    if (rc != SQLITE_OK) {
        // sqlite3_open usually hands out a connection even when it fails, and that still has to be
        // closed. Closing null does nothing.
        sqlite3_close(connection);
        Database = nullptr;
        Problem = ProblemOf(rc);
        return false;
    }
    // Set before the first statement, because Execute and ExecuteCode work on this variable. The
    // failure branch below sets it back to null.
    Database = connection;
    // This waiting time for locks covers the opening steps; the one for normal use replaces it
    // once the schema is in place.
    sqlite3_busy_timeout(Database, kDatabaseOpenBusyTimeoutMs);
    Execute("PRAGMA journal_mode=WAL;");
    // The first statement that reads the file: a lock, a damaged file or
    // something else than a database shows here. Nothing has been written.
    rc = ExecuteCode(kCreateFilePositions);
    if (rc != SQLITE_OK) {
        sqlite3_close(Database);
        Database = nullptr;
        Problem = ProblemOf(rc);
        return false;
    }
    // Results are not checked from here on: only the file_positions statement decides whether
    // opening succeeds. The tables come before the migrations because ALTER TABLE needs its table
    // to exist.
    for (const char* sql : kCreateOtherTables) Execute(sql);
    // No error pointer is passed, so the expected "duplicate column" failures leave no message to
    // free.
    for (const char* sql : kMigrations) sqlite3_exec(Database, sql, nullptr, nullptr, nullptr);
    sqlite3_busy_timeout(Database, kDatabaseBusyTimeoutMs);
    return true;
}

bool OpenDatabase() {
    if (Database) return true;
    return OpenDatabaseAt(DataFileLocation(L"Quavelle.db"));
}

// May be called again when already closed. The path and the last problem stay readable afterwards.
void CloseDatabase() {
    if (!Database) return;
    sqlite3_close(Database);
    Database = nullptr;
}

bool IsDatabaseOpen() { return Database != nullptr; }

DatabaseProblem GetDatabaseProblem() { return Problem; }

std::wstring GetDatabasePath() { return DatabasePath; }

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

// path is the primary key, so REPLACE overwrites the earlier row and each path keeps a single
// position.
bool SaveFilePosition(const std::wstring& path, double position) {
    return Run("INSERT OR REPLACE INTO file_positions (path, position, last_updated) VALUES (?, ?, ?);", path,
               position, Now());
}

// ---------------------------------------------------------------------------
// Bookmarks
// ---------------------------------------------------------------------------

int AddBookmark(const std::wstring& path, double position) {
    return Insert("INSERT INTO bookmarks (path, position, created) VALUES (?, ?, ?);", path, position, Now());
}

std::vector<Bookmark> GetBookmarks() {
    // Newest first. The created times are whole seconds, so bookmarks added within the same second
    // have no fixed order among themselves.
    return ReadRows("SELECT id, path, position, created FROM bookmarks ORDER BY created DESC;", ReadBookmark);
}

// False also when no row has that id: nothing was removed.
// True also when no row had that id: a bookmark already gone is gone.
bool DeleteBookmark(int id) { return Run("DELETE FROM bookmarks WHERE id = ?;", id); }

// ---------------------------------------------------------------------------
// Radio favorites
// ---------------------------------------------------------------------------

int AddFavoriteStation(const std::wstring& name, const std::wstring& url) {
    // A new station goes last only if the list was ordered by hand: with orders 1, 2, 3 it gets 4.
    // If all are 0 it also gets 0 and sorts by name. In an empty table MAX is NULL, the comparison
    // is not true, and ELSE gives 0.
    return Insert(
        "INSERT INTO radio_favorites (name, url, created, sort_order) VALUES (?, ?, ?, (SELECT CASE WHEN "
        "MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM radio_favorites));",
        name, url, Now());
}

std::vector<FavoriteStation> GetFavoriteStations() {
    // Stations with equal sort_order fall back to their name, so a list that was never ordered by
    // hand comes out alphabetical.
    return ReadRows(
        "SELECT id, name, url, created, sort_order FROM radio_favorites ORDER BY sort_order ASC, name "
        "COLLATE NOCASE ASC;",
        ReadFavoriteStation);
}

bool UpdateFavoriteStation(int id, const std::wstring& name, const std::wstring& url) {
    return Run("UPDATE radio_favorites SET name = ?, url = ? WHERE id = ?;", name, url, id);
}

bool DeleteFavoriteStation(int id) { return Run("DELETE FROM radio_favorites WHERE id = ?;", id); }

bool SaveFavoriteStationOrder(const std::vector<FavoriteStation>& stations) {
    return SaveOrder("UPDATE radio_favorites SET sort_order = ? WHERE id = ?;", stations);
}

// With every number back at 0 the name alone decides the order, and stations added later get 0 as
// well.
bool ResetFavoriteStationOrder() {
    return Database && Execute("UPDATE radio_favorites SET sort_order = 0;");
}

// ---------------------------------------------------------------------------
// Podcast subscriptions
// ---------------------------------------------------------------------------

int AddPodcastSubscription(const std::wstring& name, const std::wstring& feedUrl,
                           const std::wstring& imageUrl) {
    // feed_url is UNIQUE, so a feed that is already subscribed fails here and gives -1. The
    // sort_order rule is the one used for radio stations.
    return Insert(
        "INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated, sort_order) VALUES (?, "
        "?, ?, ?, (SELECT CASE WHEN MAX(sort_order) > 0 THEN MAX(sort_order) + 1 ELSE 0 END FROM "
        "podcast_subscriptions));",
        name, feedUrl, imageUrl, Now());
}

std::vector<PodcastSubscription> GetPodcastSubscriptions() {
    return ReadRows(
        "SELECT id, name, feed_url, image_url, last_updated, sort_order FROM podcast_subscriptions ORDER BY "
        "sort_order ASC, name COLLATE NOCASE ASC;",
        ReadPodcastSubscription);
}

bool TouchPodcastSubscription(int id) {
    return Run("UPDATE podcast_subscriptions SET last_updated = ? WHERE id = ?;", Now(), id);
}

bool RenamePodcastSubscription(int id, const std::wstring& name) {
    return Run("UPDATE podcast_subscriptions SET name = ? WHERE id = ?;", name, id);
}

bool DeletePodcastSubscription(int id) {
    // The credentials go only after the subscription itself is deleted, and the result reports on
    // the subscription alone.
    const bool deleted = Run("DELETE FROM podcast_subscriptions WHERE id = ?;", id);
    if (deleted) Run("DELETE FROM podcast_credentials WHERE subscription_id = ?;", id);  // absent table: nothing
    return deleted;
}

// The credentials table exists only once a feed has needed credentials.
bool SetPodcastCredentials(int subscriptionId, const std::wstring& username, const std::wstring& password) {
    if (!Database) return false;
    // An empty password is stored as an empty text without going through ProtectSecret, so the
    // check below can take an empty result for a real password as a failure.
    const std::wstring stored = password.empty() ? std::wstring() : ProtectSecret(password);
    if (!password.empty() && stored.empty()) return false;  // never kept in the clear
    Execute("CREATE TABLE IF NOT EXISTS podcast_credentials (subscription_id INTEGER PRIMARY KEY, "
            "username TEXT NOT NULL, password TEXT NOT NULL);");
    // subscription_id is the primary key, so saving again replaces the earlier user name and
    // password.
    return Run("INSERT OR REPLACE INTO podcast_credentials (subscription_id, username, password) VALUES (?, ?, ?);",
               subscriptionId, username, stored);
}

bool GetPodcastCredentials(int subscriptionId, std::wstring* username, std::wstring* password) {
    // Cleared first, so that the early returns below leave no old values with the caller.
    username->clear();
    password->clear();
    if (!Database) return false;
    Statement statement("SELECT username, password FROM podcast_credentials WHERE subscription_id = ?;");
    // Before any credentials were saved the table does not exist and the statement fails to
    // prepare, which here simply means that there are none.
    if (!statement.ok()) return false;
    BindAll(statement, subscriptionId);
    if (statement.Step() != SQLITE_ROW) return false;
    *username = statement.ColumnText(0);
    const std::wstring stored = statement.ColumnText(1);
    // An empty stored text stands for an empty password and is not decoded; the result is still
    // true. When decoding fails, the user name is cleared too, so that it is not used without its
    // password.
    if (!stored.empty() && !UnprotectSecret(stored, password)) {
        username->clear();
        return false;
    }
    return true;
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
    // last_run starts as a literal 0 in the SQL, between enabled and duration, so there are ten
    // values for the eleven columns.
    return Insert(
        "INSERT INTO scheduled_events (name, action, source_type, source_path, radio_station_id, "
        "scheduled_time, repeat_type, enabled, last_run, duration, stop_action) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "?, 0, ?, ?);",
        name, action, sourceType, sourcePath, radioStationId, scheduledTime, repeatType, enabled, duration,
        stopAction);
}

bool UpdateScheduledEvent(int id, const std::wstring& name, int action, int sourceType,
                          const std::wstring& sourcePath, int radioStationId, int64_t scheduledTime,
                          int repeatType, bool enabled, int duration, int stopAction) {
    // last_run is left alone. An event that has already run becomes due again only when its new
    // time is later than that run. The id is the last parameter because WHERE stands at the end.
    return Run(
        "UPDATE scheduled_events SET name = ?, action = ?, source_type = ?, source_path = ?, "
        "radio_station_id = ?, scheduled_time = ?, repeat_type = ?, enabled = ?, duration = ?, stop_action = "
        "? WHERE id = ?;",
        name, action, sourceType, sourcePath, radioStationId, scheduledTime, repeatType, enabled, duration,
        stopAction, id);
}

std::vector<ScheduledEvent> GetScheduledEvents() {
    std::vector<ScheduledEvent> events =
        ReadRows((std::string(kEventColumns) + "ORDER BY scheduled_time ASC;").c_str(), ReadEvent);
    for (ScheduledEvent& e : events) e.label = ScheduledEventLabel(e);
    return events;
}

// The last_run test keeps an event from being due twice for one time. With scheduled_time 1000 and
// last_run 0 it is due at 1005; once last_run is set to 1005 it is not. Moving the time a day
// ahead, to 87400, makes it due again when that moment comes.
std::vector<ScheduledEvent> GetDueScheduledEvents() {
    return ReadRows((std::string(kEventColumns) +
                     "WHERE enabled = 1 AND scheduled_time <= ? AND last_run < scheduled_time ORDER BY "
                     "scheduled_time ASC;")
                        .c_str(),
                    ReadEvent, Now());
}

bool DeleteScheduledEvent(int id) { return Run("DELETE FROM scheduled_events WHERE id = ?;", id); }

bool SetScheduledEventEnabled(int id, bool enabled) {
    return Run("UPDATE scheduled_events SET enabled = ? WHERE id = ?;", enabled, id);
}

bool SetScheduledEventLastRun(int id, int64_t time) {
    return Run("UPDATE scheduled_events SET last_run = ? WHERE id = ?;", time, id);
}

bool SetScheduledEventTime(int id, int64_t time) {
    return Run("UPDATE scheduled_events SET scheduled_time = ? WHERE id = ?;", time, id);
}

// ---------------------------------------------------------------------------
// Song history
// ---------------------------------------------------------------------------

bool AddSongHistory(const std::wstring& title) {
    // Having nothing to store counts as success, even while the database is closed.
    if (title.empty()) return true;
    if (!Database) return false;
    std::string utf8 = WideToUtf8(title);
    {
        // Byte for byte, as stored: a repeat of the newest title is dropped.
        Statement last("SELECT title FROM song_history ORDER BY id DESC LIMIT 1;");
        // The surrounding block finalizes this query before the insert below, so no read is still
        // open during the write. If the query fails, the title is stored without the comparison.
        if (last.ok() && last.Step() == SQLITE_ROW) {
            std::string newest;
            if (last.ColumnUtf8(0, &newest) && newest == utf8) return true;
        }
    }
    const bool stored = Run("INSERT INTO song_history (title, timestamp) VALUES (?, ?);", title, Now());
    // Keeps the 100 highest ids; after the 101st title the oldest one goes. AUTOINCREMENT ids only
    // grow, so the order of the ids is the order of adding. The result depends on the insert
    // alone, not on this trimming.
    Execute("DELETE FROM song_history WHERE id NOT IN (SELECT id FROM song_history ORDER BY id DESC LIMIT "
            "100);");
    return stored;
}

std::vector<SongHistoryEntry> GetSongHistory() {
    // The limit is repeated here, so the list stays at 100 even if trimming failed.
    return ReadRows("SELECT id, title, timestamp FROM song_history ORDER BY id DESC LIMIT 100;",
                    ReadSongHistoryEntry);
}

bool ClearSongHistory() { return Database && Execute("DELETE FROM song_history;"); }
