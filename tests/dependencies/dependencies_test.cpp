// The cross-compiled libraries link and are the versions the README names.
#include <gtest/gtest.h>
#include <soundtouch/SoundTouch.h>
#include <sqlite3.h>

#include <string>

TEST(Dependencies, SqliteIsDebiansThreadSafeBuild) {
    EXPECT_STREQ(sqlite3_libversion(), "3.40.1");
    EXPECT_EQ(sqlite3_threadsafe(), 1);
}

TEST(Dependencies, SoundTouchLinks) {
    EXPECT_EQ(std::string(soundtouch::SoundTouch::getVersionString()).rfind("2.3", 0), 0u);
}
