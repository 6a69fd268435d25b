/*
 * Checks that the linked SQLite library reports exactly version 3.40.1.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
TEST(Smoke, Sqlite) { EXPECT_STREQ(sqlite3_libversion(), "3.40.1"); }
