// What the yt-dlp self-update reads of a release: its tag and the digest it
// publishes for yt-dlp.exe.
#include "youtube/ytdlp_release.h"

#include <gtest/gtest.h>


namespace {

// Checks how the tag and the SHA-256 digest of one named asset are picked out of release text. The
// digest can come from the JSON listing or from a plain checksum list, and both have to yield the
// entry of exactly the requested file. Anything absent, malformed or cut off gives an empty
// string, never a partial value. Tags go through a separate check of their own.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";  // of "test"

// digestField brings its own leading comma, or is empty to leave the field out. The nested
// uploader object lies between name and digest, so a search that stopped at the first closing
// brace would miss the digest.
std::string Asset(const std::string& name, const std::string& digestField) {
    return "{\"url\": \"https://api/x\", \"id\": 1, \"name\": \"" + name +
           "\", \"label\": \"\", \"uploader\": {\"login\": \"bot\", \"id\": 2}, \"size\": 10" + digestField +
           ", \"browser_download_url\": \"https://dl/" + name + "\"}";
}

TEST(YtdlpRelease, TagAndListedDigestComeFromTheRightAsset) {
    // The x86 asset comes first with a digest of its own, so taking the first digest found would
    // fail. The wanted one is written in capitals and has to come back in lower case.
    const std::string listing = "{\"tag_name\" :  \"2024.04.09\", \"assets\": [" +
                                Asset("yt-dlp_x86.exe", ", \"digest\": \"sha256:" + std::string(64, 'a') + "\"") + ", " +
                                Asset("yt-dlp.exe", ", \"digest\":\"sha256:" + std::string(64, 'B') + "\"") + "]}";
    EXPECT_EQ(ExtractJsonStringNarrow(listing, "tag_name"), "2024.04.09");
    EXPECT_EQ(FindListedDigest(listing, "yt-dlp.exe"), std::string(64, 'b'));

    struct Case {
        std::string listing;
        const char* why;
    };
    const Case none[] = {
        {"{\"assets\": [" + Asset("yt-dlp.exe", "") + ", " +
             Asset("yt-dlp.tar.gz", ", \"digest\": \"sha256:" + kDigest + "\"") + "]}",
         "the digest after the asset belongs to the next one"},
        {"{\"assets\": [" + Asset("yt-dlp.exe", ", \"digest\": \"sha1:" + std::string(40, 'a') + "\"") + "]}",
         "not SHA-256"},
        {"{\"assets\": [" + Asset("yt-dlp.exe", ", \"digest\": \"sha256:" + std::string(63, 'a') + "\"") + "]}",
         "too short"},
        {"{\"assets\": [" + Asset("yt-dlp.exe", ", \"digest\": \"sha256:" + std::string(63, 'a') + "g\"") + "]}",
         "not hex"},
        {"{\"assets\": [" + Asset("yt-dlp.exe", ", \"digest\": null") + "]}", "null"},
        {"{\"assets\": [" + Asset("yt-dlp.exe", ", \"digest\": \"sha256:" + kDigest.substr(0, 20)), "truncated"},
        {"{\"message\": \"Not Found\"}", "an error document"},
    };
    for (const Case& c : none) EXPECT_EQ(FindListedDigest(c.listing, "yt-dlp.exe"), "") << c.why;
    EXPECT_EQ(ExtractJsonStringNarrow("{\"message\": \"API rate limit exceeded\"}", "tag_name"), "");
    EXPECT_EQ(ExtractJsonStringNarrow("{\"tag_name\": 5}", "tag_name"), "");
    // Unlike the wide ExtractJsonString, this one rejects a value without its closing quote, so a
    // cut-off tag is not taken for a shorter one.
    EXPECT_EQ(ExtractJsonStringNarrow("{\"tag_name\": \"2024.01", "tag_name"), "");
}

TEST(YtdlpRelease, TagsThatCouldLeaveAPathOrALineAreRefused) {
    for (const char* tag : {"2024.04.09", "2023.12.30.232843", "nightly_1-2"}) EXPECT_TRUE(IsUsableReleaseTag(tag));
    // The tag becomes part of a download path and of an ini line. "../../x" would change the path,
    // and "1.0\r\nx=y" would add a second ini entry. Length counts too: 64 characters are refused.
    for (std::string tag : {std::string(""), std::string("../../x"), std::string("a/b"), std::string("1.0\r\nx=y"),
                            std::string("a b"), std::string("v1?x"), std::string(64, '1')})
        EXPECT_FALSE(IsUsableReleaseTag(tag)) << tag;
}

TEST(YtdlpRelease, ChecksumListsAreMatchedByExactName) {
    // Near matches stand around the wanted entry, so a prefix match would return the digest of
    // yt-dlp.exe.zip. Both the two-blank and the " *" separators are accepted, with either line
    // ending.
    const std::string list = std::string(64, '1') + "  yt-dlp.exe.zip\n" + std::string(64, '2') + "  yt-dlp_x86.exe\r\n" +
                             kDigest + " *yt-dlp.exe\r\n" + std::string(64, '3') + "  yt-dlp\n";
    EXPECT_EQ(FindDigestInChecksumList(list, "yt-dlp.exe"), kDigest);
    EXPECT_EQ(FindDigestInChecksumList(list, "yt-dlp"), std::string(64, '3'));
    EXPECT_EQ(FindDigestInChecksumList(list, "missing.exe"), "");
    EXPECT_EQ(FindDigestInChecksumList("<html>404</html>", "yt-dlp.exe"), "");
    // The length is right, but "z" is not a hex digit.
    EXPECT_EQ(FindDigestInChecksumList(std::string(64, 'z') + "  yt-dlp.exe\n", "yt-dlp.exe"), "");
}

}  // namespace
