#pragma once
// The running player's database file, opened beside the player by a test,
// and SQL text literals for it.
#include <windows.h>
#include <sqlite3.h>

#include <string>

#include "common/text_conversion.h"
#include "tests/support/player_harness.h"

namespace testing_support {

// The player's database, opened beside it.
class Database {
public:
    // The player opens its database on a worker once its window shows: this
    // waits until the file is there with its tables.
    explicit Database(const std::wstring& path) {
        PollFor([&] {
            if (sqlite3_open_v2(WideToUtf8(path).c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db_, "SELECT 1 FROM song_history LIMIT 0;", nullptr, nullptr, nullptr) == SQLITE_OK)
                return true;
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }, 10000);
    }
    ~Database() {
        if (db_) sqlite3_close(db_);
    }
    bool Ok() const { return db_ != nullptr; }
    bool Exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    double LastBookmarkPosition(const std::wstring& path) {
        double position = -1.0;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT position FROM bookmarks WHERE path = ? ORDER BY id DESC LIMIT 1;", -1, &s, nullptr);
        const std::string text = WideToUtf8(path);
        sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(s) == SQLITE_ROW) position = sqlite3_column_double(s, 0);
        sqlite3_finalize(s);
        return position;
    }
    int Count(const std::string& table) {
        int n = -1;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, ("SELECT COUNT(*) FROM " + table + ";").c_str(), -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) n = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        return n;
    }

private:
    sqlite3* db_ = nullptr;
};

// `text` as an SQL string literal (UTF-8, quotes doubled).
inline std::string Quoted(const std::wstring& text) {
    std::string quoted = "'";
    for (char c : WideToUtf8(text)) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    return quoted + "'";
}

} // namespace testing_support
