// The application database on a real SQLite file in a temporary folder:
// schema, migrations from older files, every wrapper, the all-or-nothing
// order saves, the busy time-out, a file that cannot be used: locked by
// another connection or not a database, given up quickly, left as it is and
// told to the user, and writes that a full disk refuses.
#include <windows.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "settings/database.h"
#include "settings/database_internal.h"
#include "settings/database_notice.h"
#include "settings/localization.h"
#include "tests/support/small_disk.h"
#include "tests/support/test_paths.h"

using testing_support::TempDir;

namespace {

// The first call counts the terminating null, so the string is made one shorter and the second
// call writes that null onto the string's own terminator. An empty text gives n = 1 and a failed
// conversion n = 0; both end as an empty string.
std::string Utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A second connection to the same file, as another instance would hold it.
class Peer {
public:
    // sqlite3_open takes the path as UTF-8 and creates a missing file. No busy time-out is set
    // here, so a statement of this connection that meets a lock fails at once instead of waiting.
    explicit Peer(const std::wstring& path) { sqlite3_open(Utf8(path).c_str(), &db_); }
    ~Peer() { sqlite3_close(db_); }
    // Several statements may be passed in one text; execution stops at the first that fails, and
    // the result is then false.
    bool Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    // First column of every row, as text.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        // If the statement does not compile, s stays null, finalizing it does nothing, and the
        // caller gets an empty list, just as for a query without rows.
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(s, 0);
                // SQLite hands back a null pointer for an SQL NULL, which could not be turned into
                // a string.
                out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
            }
        }
        sqlite3_finalize(s);
        return out;
    }
    // Names come in the order of the table's columns, so back() is the newest one after an ALTER
    // TABLE that added a column.
    std::vector<std::string> Columns(const std::string& table) {
        return Column("SELECT name FROM pragma_table_info('" + table + "');");
    }

private:
    sqlite3* db_ = nullptr;
};

// The wrappers under test share one connection for the whole process, and opening while it is open
// keeps the old one. TearDown therefore has to close it, or the next test would go on working in
// this test's file. It runs before dir_ is destroyed, so the file is closed while its folder still
// belongs to the test.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override { path_ = dir_.file(L"Quavelle.db"); }
    void TearDown() override { CloseDatabase(); }
    // A failed assertion in this helper returns from the helper only; the calling test goes on.
    void Open() { ASSERT_TRUE(OpenDatabaseAt(path_)); }
    TempDir dir_{L"qv-db"};
    std::wstring path_;
};

TEST_F(DatabaseTest, FreshFileGetsSixTablesInWalMode) {
    Open();
    EXPECT_TRUE(OpenDatabaseAt(dir_.file(L"other.db"))) << "a second open keeps the first connection";
    // The second path was not even created, which shows that the call answered true without
    // opening anything.
    EXPECT_EQ(GetFileAttributesW(dir_.file(L"other.db").c_str()), INVALID_FILE_ATTRIBUTES);
    Peer peer(path_);
    // The filter leaves out SQLite's internal tables, such as sqlite_sequence, which appears with
    // AUTOINCREMENT. The table podcast_credentials is not expected here either: it does not exist
    // until credentials are stored.
    EXPECT_EQ(peer.Column("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                          "ORDER BY name;"),
              (std::vector<std::string>{"bookmarks", "file_positions", "podcast_subscriptions", "radio_favorites",
                                        "scheduled_events", "song_history"}));
    EXPECT_EQ(peer.Columns("radio_favorites").back(), "sort_order");
    EXPECT_EQ(peer.Columns("podcast_subscriptions").back(), "sort_order");
    // The order counts too: duration and stop_action stand last, where a migration that adds them
    // to an older table puts them.
    EXPECT_EQ(peer.Columns("scheduled_events"),
              (std::vector<std::string>{"id", "name", "action", "source_type", "source_path", "radio_station_id",
                                        "scheduled_time", "repeat_type", "enabled", "last_run", "duration",
                                        "stop_action"}));
    // WAL mode is recorded in the file itself, so a separate connection can read it back.
    EXPECT_EQ(peer.Column("PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
}

// Files written by older versions gain their columns and keep their rows.
TEST_F(DatabaseTest, MigrationsBringOlderFilesUpToDate) {
    // The two schemas stop at different points. The first lacks sort_order on both lists as well
    // as duration and stop_action; the second has duration and the radio sort_order, but neither
    // the podcast sort_order nor stop_action. A migration must therefore add each column just
    // where it is missing. Both also lack the bookmarks and song_history tables.
    const struct {
        const char* name;
        const char* schema;
    } cases[] = {
        {"oldest: no order, no duration, no history",
         "CREATE TABLE file_positions (path TEXT PRIMARY KEY, position REAL, last_updated INTEGER);"
         "CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, url TEXT NOT "
         "NULL, created INTEGER NOT NULL);"
         "CREATE TABLE podcast_subscriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, feed_url "
         "TEXT NOT NULL UNIQUE, image_url TEXT, last_updated INTEGER NOT NULL);"
         "CREATE TABLE scheduled_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action INTEGER "
         "NOT NULL, source_type INTEGER NOT NULL, source_path TEXT NOT NULL, radio_station_id INTEGER DEFAULT 0, "
         "scheduled_time INTEGER NOT NULL, repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run "
         "INTEGER DEFAULT 0);"},
        {"duration but no stop action",
         "CREATE TABLE file_positions (path TEXT PRIMARY KEY, position REAL, last_updated INTEGER);"
         "CREATE TABLE radio_favorites (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, url TEXT NOT "
         "NULL, created INTEGER NOT NULL, sort_order INTEGER DEFAULT 0);"
         "CREATE TABLE podcast_subscriptions (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, feed_url "
         "TEXT NOT NULL UNIQUE, image_url TEXT, last_updated INTEGER NOT NULL);"
         "CREATE TABLE scheduled_events (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, action INTEGER "
         "NOT NULL, source_type INTEGER NOT NULL, source_path TEXT NOT NULL, radio_station_id INTEGER DEFAULT 0, "
         "scheduled_time INTEGER NOT NULL, repeat_type INTEGER DEFAULT 0, enabled INTEGER DEFAULT 1, last_run "
         "INTEGER DEFAULT 0, duration INTEGER DEFAULT 0);"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The connection of the round before has to go first, or the opening below would keep it
        // and the old file would never be migrated.
        CloseDatabase();
        std::wstring file = dir_.file(L"old" + std::to_wstring(++index) + L".db");
        {
            // The inner scope closes this connection before the migration runs, so it cannot hold
            // a lock on the file.
            Peer old(file);
            ASSERT_TRUE(old.Exec(c.schema));
            // The rows name just the columns that both schemas require; the rest come from
            // defaults, or stay NULL as image_url does.
            ASSERT_TRUE(old.Exec("INSERT INTO radio_favorites (name, url, created) VALUES ('Old FM', "
                                 "'http://old/fm', 1);"
                                 "INSERT INTO podcast_subscriptions (name, feed_url, last_updated) VALUES "
                                 "('Old cast', 'http://old/rss', 1);"
                                 "INSERT INTO scheduled_events (name, action, source_type, source_path, "
                                 "scheduled_time) VALUES ('Old event', 0, 0, 'C:\\a.mp3', 100);"));
        }
        ASSERT_TRUE(OpenDatabaseAt(file));
        std::vector<FavoriteStation> stations = GetFavoriteStations();
        ASSERT_EQ(stations.size(), 1u);
        EXPECT_EQ(stations[0].name, L"Old FM");
        // In the first case this is the value given to a row that existed before the column did;
        // in the second it is the old schema's own default.
        EXPECT_EQ(stations[0].sort_order, 0);
        std::vector<PodcastSubscription> casts = GetPodcastSubscriptions();
        ASSERT_EQ(casts.size(), 1u);
        // The stored value is NULL, and the wrapper turns it into an empty text.
        EXPECT_EQ(casts[0].image_url, L"");
        std::vector<ScheduledEvent> events = GetScheduledEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].duration, 0);
        EXPECT_EQ(events[0].stop_action, 0);
        // This comes from the old table's DEFAULT 1, so the migration must not reset it.
        EXPECT_TRUE(events[0].enabled);
        AddSongHistory(L"First title");
        EXPECT_EQ(GetSongHistory().size(), 1u);
        EXPECT_GT(AddBookmark(L"C:\\a.mp3", 1.0), 0) << "missing tables are created";
        Peer after(file);
        // The first schema has 10 columns and gains two, the second has 11 and gains one; both end
        // at 12.
        EXPECT_EQ(after.Columns("scheduled_events").size(), 12u);
    }
}

// Fixes what callers get without a database: inserts answer -1, changes answer false, lists are
// empty and an unknown position is 0. Callers can thus go on without checking first whether the
// database is open.
TEST_F(DatabaseTest, EveryWrapperFailsQuietlyWhileClosed) {
    CloseDatabase();
    ASSERT_FALSE(IsDatabaseOpen());
    EXPECT_EQ(GetFilePosition(L"C:\\a.mp3"), 0.0);
    EXPECT_FALSE(SaveFilePosition(L"C:\\a.mp3", 5.0));
    EXPECT_EQ(AddBookmark(L"C:\\a.mp3", 1.0), -1);
    EXPECT_TRUE(GetBookmarks().empty());
    EXPECT_FALSE(DeleteBookmark(1));
    EXPECT_EQ(AddFavoriteStation(L"a", L"http://a"), -1);
    EXPECT_TRUE(GetFavoriteStations().empty());
    EXPECT_FALSE(UpdateFavoriteStation(1, L"a", L"b"));
    EXPECT_FALSE(DeleteFavoriteStation(1));
    // An empty order has nothing to store, yet it still counts as a failure while the database is
    // closed.
    EXPECT_FALSE(SaveFavoriteStationOrder({}));
    EXPECT_FALSE(ResetFavoriteStationOrder());
    EXPECT_EQ(AddPodcastSubscription(L"a", L"http://a", L""), -1);
    EXPECT_TRUE(GetPodcastSubscriptions().empty());
    EXPECT_FALSE(TouchPodcastSubscription(1));
    EXPECT_FALSE(DeletePodcastSubscription(1));
    EXPECT_FALSE(SavePodcastSubscriptionOrder({}));
    EXPECT_FALSE(ResetPodcastSubscriptionOrder());
    EXPECT_EQ(AddScheduledEvent(L"e", 0, 0, L"p", 0, 1, 0, true, 0, 0), -1);
    EXPECT_FALSE(UpdateScheduledEvent(1, L"e", 0, 0, L"p", 0, 1, 0, true, 0, 0));
    EXPECT_TRUE(GetScheduledEvents().empty());
    EXPECT_TRUE(GetDueScheduledEvents().empty());
    EXPECT_FALSE(DeleteScheduledEvent(1));
    EXPECT_FALSE(SetScheduledEventEnabled(1, false));
    EXPECT_FALSE(SetScheduledEventLastRun(1, 1));
    EXPECT_FALSE(SetScheduledEventTime(1, 1));
    EXPECT_FALSE(AddSongHistory(L"x"));
    EXPECT_TRUE(GetSongHistory().empty());
    EXPECT_FALSE(ClearSongHistory());
    // None of the calls may open or create the database on its own.
    EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The disk fills under an open database: every write answers that it could
// not store its change, the rows stay as they were, and once there is room
// again the writes work on the same connection.
TEST_F(DatabaseTest, WritesOnAFullDiskFailAndWorkAgainOnceThereIsRoom) {
    testing_support::SmallDisk disk(512);
    ASSERT_TRUE(disk.Ready()) << "no file system of our own could be mounted";
    ASSERT_TRUE(OpenDatabaseAt(disk.File(L"Quavelle.db")));
    // These rows are stored while there is still room, so that the updates and deletes below have
    // a real target and fail for want of space, not for want of a row.
    const int station = AddFavoriteStation(L"Radio", L"http://127.0.0.1/radio");
    const int subscription = AddPodcastSubscription(L"Show", L"http://127.0.0.1/feed", L"");
    const int event = AddScheduledEvent(L"e", 0, 0, L"p", 0, 1, 0, true, 0, 0);
    ASSERT_GT(station, 0);
    ASSERT_GT(subscription, 0);
    ASSERT_GT(event, 0);
    ASSERT_TRUE(AddSongHistory(L"first"));
    ASSERT_TRUE(disk.Fill());

    EXPECT_EQ(AddBookmark(L"C:\\a.mp3", 1.0), -1);
    EXPECT_FALSE(SaveFilePosition(L"C:\\a.mp3", 5.0));
    EXPECT_FALSE(AddSongHistory(L"second"));
    EXPECT_TRUE(AddSongHistory(L"first")) << "a repeat of the newest title needs no write";
    EXPECT_EQ(AddFavoriteStation(L"Other", L"http://127.0.0.1/other"), -1);
    EXPECT_FALSE(UpdateFavoriteStation(station, L"Renamed", L"http://127.0.0.1/radio"));
    // A delete needs room as well: in WAL mode the changed pages are appended to the log before
    // they reach the database file.
    EXPECT_FALSE(DeleteFavoriteStation(station));
    EXPECT_FALSE(DeletePodcastSubscription(subscription));
    EXPECT_FALSE(SetScheduledEventEnabled(event, false));
    EXPECT_FALSE(ClearSongHistory());
    // Reading still works on the full disk, and shows that the refused writes left no trace: no
    // bookmark, the old station name, one title.
    EXPECT_EQ(GetBookmarks().size(), 0u);
    ASSERT_EQ(GetFavoriteStations().size(), 1u);
    EXPECT_EQ(GetFavoriteStations()[0].name, L"Radio");
    EXPECT_EQ(GetPodcastSubscriptions().size(), 1u);
    EXPECT_EQ(GetSongHistory().size(), 1u);

    // Room is made without reopening the database, so the writes below also prove that the failed
    // ones left the connection usable.
    ASSERT_TRUE(DeleteFileW(disk.File(L"filler").c_str()));
    EXPECT_GT(AddBookmark(L"C:\\a.mp3", 1.0), 0);
    EXPECT_TRUE(SaveFilePosition(L"C:\\a.mp3", 5.0));
    EXPECT_EQ(GetFilePosition(L"C:\\a.mp3"), 5.0);
    EXPECT_TRUE(AddSongHistory(L"second"));
    EXPECT_TRUE(UpdateFavoriteStation(station, L"Renamed", L"http://127.0.0.1/radio"));
    // The disk is a local object and goes before TearDown runs, so the database on it has to be
    // closed here.
    CloseDatabase();
}

TEST_F(DatabaseTest, OpeningSomethingThatIsNotADatabaseFails) {
    std::string noise(4096, '\0');
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    srand(7);
    for (char& c : noise) c = static_cast<char>(rand() & 0xFF);
    ASSERT_TRUE(testing_support::WriteFileBytes(path_, noise));
    EXPECT_FALSE(OpenDatabaseAt(path_));
    EXPECT_FALSE(IsDatabaseOpen());
    EXPECT_EQ(GetDatabaseProblem(), DatabaseProblem::NotADatabase);
    // After a refused opening the wrappers behave as they do while closed, rather than working on
    // a half-opened connection.
    EXPECT_EQ(AddBookmark(L"C:\\a.mp3", 1.0), -1);
    EXPECT_EQ(testing_support::ReadFileBytes(path_), noise) << "the file must be left as it was";
    // Switching to WAL mode would leave this file beside the database, so its absence shows that
    // the opening gave up earlier.
    EXPECT_EQ(GetFileAttributesW((path_ + L"-wal").c_str()), INVALID_FILE_ATTRIBUTES);

    // Usable again once it is a database: the problem is forgotten.
    DeleteFileW(path_.c_str());
    Open();
    // A successful opening has to clear the problem kept from the failed one.
    EXPECT_EQ(GetDatabaseProblem(), DatabaseProblem::None);
}

// Another program holds the file locked (a database tool in the middle of a
// write): the opening gives up within a short wait instead of the 5 s busy
// time-out per statement, touches nothing and says why.
TEST_F(DatabaseTest, LockedDatabaseIsGivenUpQuicklyAndLeftAlone) {
    {
        // The file is a valid database with a table of another program, so the refusal below can
        // come from the lock alone and not from the content.
        Peer maker(path_);
        ASSERT_TRUE(maker.Exec("CREATE TABLE other_tool (x); INSERT INTO other_tool VALUES (1);"));
    }
    const std::string before = testing_support::ReadFileBytes(path_);
    std::atomic<bool> locked{false}, release{false};
    std::thread holder([&] {
        // The file is not in WAL mode, so an exclusive transaction keeps readers out as well: even
        // a look at the schema finds the database busy. The flag is set after the lock is held,
        // which lets the main thread wait for that moment instead of guessing a delay.
        Peer other(path_);
        if (other.Exec("BEGIN EXCLUSIVE; INSERT INTO other_tool VALUES (2);")) locked = true;
        while (!release) Sleep(10);
        // Taking the second row back leaves the table with the single row that the count near the
        // end expects.
        other.Exec("ROLLBACK;");
    });
    while (!locked) Sleep(10);

    auto start = std::chrono::steady_clock::now();
    bool opened = OpenDatabaseAt(path_);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The holder is released and joined before the checks, so its rollback is complete by the time
    // the file is compared and opened again.
    release = true;
    holder.join();

    EXPECT_FALSE(opened);
    EXPECT_EQ(GetDatabaseProblem(), DatabaseProblem::InUse);
    // One wait of the usual 5 s would already break this limit, so the opening must use a shorter
    // time-out of its own.
    EXPECT_LT(seconds, 2.0) << "the window must not wait for the lock at start";
    EXPECT_EQ(testing_support::ReadFileBytes(path_), before);
    EXPECT_EQ(GetBookmarks().size(), 0u);

    // Free again: the next opening works and later statements wait as usual.
    Open();
    Peer check(path_);
    // The other program's table is still there with its one row after our own tables were added to
    // the file.
    EXPECT_EQ(check.Column("SELECT COUNT(*) FROM other_tool;"), std::vector<std::string>{"1"});
    EXPECT_GT(AddBookmark(L"C:\\after.mp3", 2.0), 0);
}

TEST(DatabaseNotice, SaysWhyInBothLanguagesAndIsShownOnce) {
    InitTranslations();
    const std::wstring path = L"C:\\Users\\me\\Quavelle.db";
    std::wstring inUse = DatabaseProblemMessage(DatabaseProblem::InUse, path);
    // Searching backwards from position 0 can match at the very start only, so this is a test for
    // the prefix.
    EXPECT_EQ(inUse.rfind(L"The database C:\\Users\\me\\Quavelle.db cannot be used: another program is using it.", 0),
              0u)
        << testing::PrintToString(inUse);
    EXPECT_NE(inUse.find(L"bookmarks"), std::wstring::npos);
    EXPECT_NE(inUse.find(L"The file was left unchanged."), std::wstring::npos);
    EXPECT_NE(DatabaseProblemMessage(DatabaseProblem::NotADatabase, path).find(L"not a database"), std::wstring::npos);
    EXPECT_NE(DatabaseProblemMessage(DatabaseProblem::CannotOpen, path).find(L"cannot be opened"), std::wstring::npos);
    EXPECT_EQ(DatabaseProblemMessage(DatabaseProblem::None, path), L"");

    SetCurrentLanguage("fr");
    std::wstring french = DatabaseProblemMessage(DatabaseProblem::InUse, path);
    // The language is shared by the whole process. It goes back to English at once, because the
    // text of the box further down is compared in English.
    SetCurrentLanguage("en");
    // The literal is split after the escape: the letter e that follows is a hexadecimal digit and
    // would otherwise be read as part of the character code.
    EXPECT_EQ(french.rfind(L"La base de donn\xE9" L"es C:\\Users\\me\\Quavelle.db est inutilisable : un autre "
                           L"programme l'utilise.", 0),
              0u)
        << testing::PrintToString(french);

    // One box for the run, whatever the number of calls.
    TempDir dir(L"qv-db-notice");
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.file(L"Quavelle.db"), std::string(2048, 'z')));
    // This failed opening leaves behind the problem and the path that the notice reports below.
    ASSERT_FALSE(OpenDatabaseAt(dir.file(L"Quavelle.db")));
    // The notice is modal and holds the calling thread until its box is closed, so a second thread
    // has to find the box, note its text and press OK. The list of texts needs no lock, as the
    // main thread reads it after the join.
    std::atomic<bool> stop{false};
    std::vector<std::wstring> boxes;
    std::thread closer([&] {
        std::set<HWND> seen;
        while (!stop) {
            HWND box = nullptr;
            // Passing the last window found continues the search behind it, so several boxes with
            // the same title are visited in turn. Boxes of other processes and hidden ones are
            // skipped below.
            while ((box = FindWindowExW(nullptr, box, L"#32770", L"Quavelle")) != nullptr) {
                DWORD pid = 0;
                GetWindowThreadProcessId(box, &pid);
                if (pid != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
                // A box can turn up again in a later round before it has closed. Its handle is
                // remembered so that its text is counted once, while the click is simply posted
                // again.
                if (seen.insert(box).second) {
                    wchar_t text[1024] = L"";
                    GetDlgItemTextW(box, 65535, text, 1024);
                    boxes.push_back(text);
                }
                // Posted rather than sent, so this thread does not wait for the one that shows the
                // box.
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            }
            Sleep(50);
        }
    });
    ReportDatabaseProblem(nullptr);
    // The second call has to return without a box; a second one would be recorded by the closer
    // and fail the count below.
    ReportDatabaseProblem(nullptr);
    stop = true;
    closer.join();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"it is damaged or is not a database."), std::wstring::npos);
    EXPECT_NE(boxes[0].find(dir.file(L"Quavelle.db")), std::wstring::npos);
}

TEST_F(DatabaseTest, FilePositionsKeepOneRowPerPath) {
    Open();
    // The path mixes a Latin and two Japanese characters, so a conversion that loses either would
    // not find the row again.
    const std::wstring path = L"C:\\M\xFCsik\\\x65E5\x672C.mp3";
    // A path that was never stored reads as 0, the same as the start of the file.
    EXPECT_EQ(GetFilePosition(path), 0.0);
    SaveFilePosition(path, 12.5);
    SaveFilePosition(path, 99.25);
    EXPECT_DOUBLE_EQ(GetFilePosition(path), 99.25);
    Peer peer(path_);
    // The value alone could also come from a second row; the count proves that the later save
    // replaced the first.
    EXPECT_EQ(peer.Column("SELECT COUNT(*) FROM file_positions;"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseTest, BookmarksAreListedNewestFirstWithLabels) {
    Open();
    int first = AddBookmark(L"C:\\talks\\interview.mp3", 247.5);
    ASSERT_GT(first, 0);
    Peer peer(path_);
    // Both bookmarks could get the same creation time, so the first is moved far back to make the
    // order certain.
    ASSERT_TRUE(peer.Exec("UPDATE bookmarks SET created = 1 WHERE id = " + std::to_string(first) + ";"));
    int second = AddBookmark(L"D:/books/book.m4b", 3725);
    std::vector<Bookmark> marks = GetBookmarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].id, second);
    // 3725 s is 3600 + 2 * 60 + 5, hence 1:02:05. The name is what follows the last separator,
    // which may be a forward slash as here or a backslash as in the other path.
    EXPECT_EQ(marks[0].label, L"book.m4b @ 1:02:05");
    // 247.5 s is 4 * 60 + 7.5; the label drops the fraction, while the stored position keeps it.
    EXPECT_EQ(marks[1].label, L"interview.mp3 @ 4:07");
    EXPECT_DOUBLE_EQ(marks[1].position, 247.5);
    EXPECT_TRUE(DeleteBookmark(first));
    // An id without a row, or one removed before, is gone all the same.
    EXPECT_TRUE(DeleteBookmark(12345));
    EXPECT_TRUE(DeleteBookmark(first));
    EXPECT_EQ(GetBookmarks().size(), 1u);

    // The edges of the label: 59.9 is cut to 0:59 and not rounded up, and hours appear from 3600 s
    // on. A path without a separator is used whole. A negative position counts as 0, and a huge
    // one is held at 2147483647 s, which is 596523 h, 14 min and 7 s.
    const struct {
        const wchar_t* path;
        double position;
        const wchar_t* label;
    } labels[] = {
        {L"C:\\a\\song.mp3", 59.9, L"song.mp3 @ 0:59"},
        {L"C:\\a\\song.mp3", 3600, L"song.mp3 @ 1:00:00"},
        {L"plain", 61, L"plain @ 1:01"},
        {L"http://radio.example/live/stream", 5, L"stream @ 0:05"},
        {L"C:\\damaged.mp3", -12, L"damaged.mp3 @ 0:00"},
        {L"C:\\damaged.mp3", 1e300, L"damaged.mp3 @ 596523:14:07"},
    };
    for (const auto& l : labels) EXPECT_EQ(BookmarkLabel(l.path, l.position), l.label);
}

TEST_F(DatabaseTest, FavoriteOrderIsAlphabeticalUntilACustomOrderIsSaved) {
    Open();
    int beta = AddFavoriteStation(L"Beta", L"http://b");
    int alpha = AddFavoriteStation(L"alpha", L"http://a");
    int gamma = AddFavoriteStation(L"Gamma", L"http://g");
    std::vector<FavoriteStation> list = GetFavoriteStations();
    ASSERT_EQ(list.size(), 3u);
    // The sorting ignores case: by character code the capital B would come before the small a.
    EXPECT_EQ(list[0].name, L"alpha");
    EXPECT_EQ(list[1].name, L"Beta");
    // A sort_order of 0 means that no custom order was saved.
    EXPECT_EQ(list[0].sort_order, 0);

    // Stations are numbered from 1 by their place in the list passed in: Gamma gets 1, alpha 2 and
    // Beta 3.
    ASSERT_TRUE(SaveFavoriteStationOrder({list[2], list[0], list[1]}));
    list = GetFavoriteStations();
    EXPECT_EQ(list[0].id, gamma);
    EXPECT_EQ(list[0].sort_order, 1);
    EXPECT_EQ(list[2].id, beta);
    EXPECT_EQ(list[2].sort_order, 3);
    int delta = AddFavoriteStation(L"Delta", L"http://d");
    EXPECT_EQ(GetFavoriteStations().back().id, delta);
    // Once a custom order exists, a new station takes the number after the highest, 3 + 1 = 4, and
    // so goes last although its name would sort before Gamma.
    EXPECT_EQ(GetFavoriteStations().back().sort_order, 4);

    ASSERT_TRUE(ResetFavoriteStationOrder());
    list = GetFavoriteStations();
    EXPECT_EQ(list[0].id, alpha);
    for (const FavoriteStation& f : list) EXPECT_EQ(f.sort_order, 0);

    EXPECT_TRUE(UpdateFavoriteStation(alpha, L"Zulu", L"http://z"));
    // With the custom order gone the name decides again, so the renamed station moves from the
    // first place to the last.
    EXPECT_EQ(GetFavoriteStations().back().url, L"http://z");
    EXPECT_TRUE(DeleteFavoriteStation(alpha));
    EXPECT_EQ(GetFavoriteStations().size(), 3u);
}

// A step that fails (here a trigger refuses one row) fails the whole save
// and changes no row.
TEST_F(DatabaseTest, OrderSavesAreAllOrNothing) {
    Open();
    int a = AddFavoriteStation(L"A", L"http://a");
    int b = AddFavoriteStation(L"B", L"http://b");
    int c = AddFavoriteStation(L"C", L"http://c");
    int pa = AddPodcastSubscription(L"A", L"http://a/rss", L"");
    int pb = AddPodcastSubscription(L"B", L"http://b/rss", L"");
    Peer peer(path_);
    // Triggers are stored in the file and so also act on the connection under test. The refused
    // row comes last in both orders passed below, so earlier rows have already been changed when
    // the step fails. RAISE(ABORT) undoes just the failing statement, which means that the save
    // itself has to roll back the others.
    ASSERT_TRUE(peer.Exec("CREATE TRIGGER refuse_fav BEFORE UPDATE OF sort_order ON radio_favorites WHEN NEW.id = " +
                          std::to_string(c) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"
                          "CREATE TRIGGER refuse_pod BEFORE UPDATE OF sort_order ON podcast_subscriptions WHEN "
                          "NEW.id = " + std::to_string(pb) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"));

    std::vector<FavoriteStation> stations = GetFavoriteStations();
    EXPECT_FALSE(SaveFavoriteStationOrder({stations[1], stations[0], stations[2]}));
    // A second connection sees committed rows only, so this shows that nothing was kept, but not
    // whether the transaction was ended.
    EXPECT_EQ(peer.Column("SELECT sort_order FROM radio_favorites ORDER BY id;"),
              (std::vector<std::string>{"0", "0", "0"}));
    std::vector<PodcastSubscription> casts = GetPodcastSubscriptions();
    EXPECT_FALSE(SavePodcastSubscriptionOrder({casts[0], casts[1]}));
    EXPECT_EQ(peer.Column("SELECT sort_order FROM podcast_subscriptions ORDER BY id;"),
              (std::vector<std::string>{"0", "0"}));

    // Without the refusal the same calls succeed, and the connection is
    // usable afterwards (no transaction left open).
    ASSERT_TRUE(peer.Exec("DROP TRIGGER refuse_fav; DROP TRIGGER refuse_pod;"));
    EXPECT_TRUE(SaveFavoriteStationOrder({stations[1], stations[0], stations[2]}));
    EXPECT_EQ(GetFavoriteStations()[0].id, b);
    EXPECT_TRUE(SavePodcastSubscriptionOrder({casts[1], casts[0]}));
    EXPECT_EQ(GetPodcastSubscriptions()[0].id, pb);
    EXPECT_EQ(GetPodcastSubscriptions()[1].id, pa);
    EXPECT_GT(AddBookmark(L"C:\\x.mp3", 1), 0);
    (void)a;
}

TEST_F(DatabaseTest, PodcastFeedsAreUnique) {
    Open();
    int id = AddPodcastSubscription(L"Cast", L"http://feed/rss", L"http://feed/img.png");
    ASSERT_GT(id, 0);
    // The feed address identifies a subscription: a second one with the same address is refused
    // even under another name, and the first row keeps its name and image.
    EXPECT_EQ(AddPodcastSubscription(L"Cast again", L"http://feed/rss", L""), -1);
    std::vector<PodcastSubscription> casts = GetPodcastSubscriptions();
    ASSERT_EQ(casts.size(), 1u);
    EXPECT_EQ(casts[0].name, L"Cast");
    EXPECT_EQ(casts[0].image_url, L"http://feed/img.png");
    Peer peer(path_);
    // Set far back, so that the new time is sure to differ even when the test runs within one
    // second.
    ASSERT_TRUE(peer.Exec("UPDATE podcast_subscriptions SET last_updated = 5;"));
    EXPECT_TRUE(TouchPodcastSubscription(id));
    EXPECT_GT(GetPodcastSubscriptions()[0].last_updated, 5);
    EXPECT_TRUE(DeletePodcastSubscription(id));
    EXPECT_TRUE(GetPodcastSubscriptions().empty());
}

TEST_F(DatabaseTest, PodcastCredentialsAreStoredProtectedAndGoWithTheirSubscription) {
    Open();
    const int id = AddPodcastSubscription(L"Members", L"https://feed/private", L"");
    const int other = AddPodcastSubscription(L"Open", L"https://feed/open", L"");
    // Filled beforehand, so that the check below shows that a failed lookup clears both texts
    // instead of leaving old values.
    std::wstring user = L"x", password = L"x";
    EXPECT_FALSE(GetPodcastCredentials(id, &user, &password)) << "no table yet";
    EXPECT_TRUE(user.empty() && password.empty());
    ASSERT_TRUE(SetPodcastCredentials(id, L"listener", L"s3cr\u00e9t"));
    // Storing again for the same subscription replaces the earlier entry; the single row counted
    // below confirms it.
    ASSERT_TRUE(SetPodcastCredentials(id, L"listener", L"n3w-pass"));
    ASSERT_TRUE(GetPodcastCredentials(id, &user, &password));
    EXPECT_EQ(user, L"listener");
    EXPECT_EQ(password, L"n3w-pass");
    EXPECT_FALSE(GetPodcastCredentials(other, &user, &password));

    Peer peer(path_);
    const std::vector<std::string> stored = peer.Column("SELECT password FROM podcast_credentials;");
    ASSERT_EQ(stored.size(), 1u);
    // The prefix marks the protected form, and the plain password must not appear anywhere in the
    // stored text.
    EXPECT_EQ(stored[0].rfind("DPAPI:", 0), 0u) << stored[0];
    EXPECT_EQ(stored[0].find("n3w-pass"), std::string::npos);

    // A damaged protected form gives no credentials rather than garbage.
    ASSERT_TRUE(peer.Exec("UPDATE podcast_credentials SET password = 'DPAPI:AAAA';"));
    EXPECT_FALSE(GetPodcastCredentials(id, &user, &password));
    EXPECT_TRUE(user.empty() && password.empty());

    EXPECT_TRUE(DeletePodcastSubscription(id));
    // Deleting the subscription must take its credentials along, as no other call here removes
    // them.
    EXPECT_EQ(peer.Column("SELECT COUNT(*) FROM podcast_credentials;"), std::vector<std::string>{"0"});
}

TEST_F(DatabaseTest, ScheduledEventsLabelsAndDueTimes) {
    // The label shows local time, so the zone is fixed to UTC to make the expected text
    // independent of the machine. The runtime takes up the changed variable in _tzset.
    _putenv("TZ=UTC0");
    _tzset();
    Open();
    const int64_t march2 = 1772434800;  // 2026-03-02 07:00 UTC
    int id = AddScheduledEvent(L"Morning news", 1, 1, L"http://radio/news", 7, march2, 3, true, 30, 2);
    ASSERT_GT(id, 0);
    std::vector<ScheduledEvent> events = GetScheduledEvents();
    ASSERT_EQ(events.size(), 1u);
    // The label is built from the numbers stored: action 1 reads Record, repeat type 3 reads
    // Weekdays, and the duration of 30 becomes the part in brackets.
    EXPECT_EQ(events[0].label, L"[On] Morning news - Record @ 2026-03-02 07:00 (Weekdays) [30 min]");
    EXPECT_EQ(events[0].radio_station_id, 7);
    EXPECT_EQ(events[0].stop_action, 2);
    EXPECT_EQ(events[0].last_run, 0);

    // A changed copy, never stored, shows that numbers without a name read as Unknown and that a
    // duration of 0 leaves the bracketed part out.
    ScheduledEvent odd = events[0];
    odd.enabled = false;
    odd.action = 9;
    odd.repeat_type = 6;
    odd.duration = 0;
    EXPECT_EQ(ScheduledEventLabel(odd), L"[Off] Morning news - Unknown @ 2026-03-02 07:00 (Unknown)");

    // Due: enabled, time passed, not run since it was scheduled.
    const int64_t past = static_cast<int64_t>(std::time(nullptr)) - 3600;
    ASSERT_TRUE(SetScheduledEventTime(id, past));
    ASSERT_EQ(GetDueScheduledEvents().size(), 1u);
    // The list of due events comes without labels; a caller that wants one has to build it with
    // ScheduledEventLabel.
    EXPECT_TRUE(GetDueScheduledEvents()[0].label.empty());
    ASSERT_TRUE(SetScheduledEventLastRun(id, past));
    EXPECT_TRUE(GetDueScheduledEvents().empty()) << "last_run equal to the time is not due";
    // The time is now 60 s after last_run, so the event is due again. Moving an event to a later
    // time is enough to make it run once more.
    ASSERT_TRUE(SetScheduledEventTime(id, past + 60));
    EXPECT_EQ(GetDueScheduledEvents().size(), 1u);
    ASSERT_TRUE(SetScheduledEventEnabled(id, false));
    EXPECT_TRUE(GetDueScheduledEvents().empty());
    ASSERT_TRUE(SetScheduledEventTime(id, past + 7200 * 24));
    EXPECT_TRUE(GetDueScheduledEvents().empty()) << "a future time is not due";

    ASSERT_TRUE(UpdateScheduledEvent(id, L"Evening", 0, 0, L"C:\\e.mp3", 0, march2, 0, true, 0, 0));
    events = GetScheduledEvents();
    EXPECT_EQ(events[0].name, L"Evening");
    EXPECT_EQ(events[0].last_run, past) << "an update keeps last_run";
    EXPECT_TRUE(DeleteScheduledEvent(id));
    EXPECT_TRUE(GetScheduledEvents().empty());
}

TEST_F(DatabaseTest, SongHistoryDropsRepeatsAndKeepsTheNewestHundred) {
    Open();
    AddSongHistory(L"A");
    AddSongHistory(L"A");
    EXPECT_EQ(GetSongHistory().size(), 1u);
    AddSongHistory(L"B");
    AddSongHistory(L"A");
    // Only the newest title counts as a repeat: after A and B another A is stored, which makes
    // three entries.
    EXPECT_EQ(GetSongHistory().size(), 3u);
    AddSongHistory(L"");
    // An empty title is not stored.
    EXPECT_EQ(GetSongHistory().size(), 3u);
    ClearSongHistory();
    EXPECT_TRUE(GetSongHistory().empty());

    // 101 titles, numbered 0 to 100, are one more than the history holds, so Title 0 drops out and
    // Title 1 becomes the oldest.
    for (int i = 0; i < 101; ++i) AddSongHistory(L"Title " + std::to_wstring(i));
    std::vector<SongHistoryEntry> history = GetSongHistory();
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(history.front().title, L"Title 100");
    EXPECT_EQ(history.back().title, L"Title 1");
    Peer peer(path_);
    // Counted in the table itself, to show that the surplus row was deleted and not just left out
    // of the list.
    EXPECT_EQ(peer.Column("SELECT COUNT(*) FROM song_history;"), std::vector<std::string>{"100"});
}

// Another instance holding the write lock for a while only delays a write.
TEST_F(DatabaseTest, BusyDatabaseIsWaitedFor) {
    Open();
    Peer other(path_);
    // The lock is taken before the second thread starts, so the write below is sure to meet it. In
    // WAL mode this transaction holds up writers but not readers.
    ASSERT_TRUE(other.Exec("BEGIN EXCLUSIVE;"));
    ASSERT_TRUE(other.Exec("INSERT INTO song_history (title, timestamp) VALUES ('held', 1);"));
    std::thread release([&] {
        // 1.5 s is long enough to make a write without a wait fail, and well inside the 5 s busy
        // time-out.
        Sleep(1500);
        other.Exec("COMMIT;");
    });
    int id = AddBookmark(L"C:\\waiting.mp3", 3.0);
    release.join();
    EXPECT_GT(id, 0) << "the write should wait for the lock instead of failing at once";
    // The row held back by the other connection was committed and is visible here, so neither
    // write was lost.
    EXPECT_EQ(GetSongHistory().size(), 1u);
}

} // namespace
