// MP3 files whose ID3v2 tag holds comment and user text frames (what
// `lame --tc` writes, and many real files) parse through mpg123 and open
// through the engine without hanging. A build of mpg123 whose
// case-insensitive compares became endless loops hung both for good: each
// check runs under a watchdog so that such a build fails instead.
#include <gtest/gtest.h>
#include <lame/lame.h>
#include <mpg123.h>
#include <windows.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bass.h"
#include "tests/support/test_paths.h"

namespace {

// Runs `work` on a thread of its own; false when it has not finished within
// `ms` (the thread is then left to the process's end).
template <typename Work> bool FinishesWithin(DWORD ms, Work work) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([done, work]() mutable {
        work();
        done->store(true);
    }).detach();
    const ULONGLONG until = GetTickCount64() + ms;
    while (!done->load()) {
        if (GetTickCount64() > until) return false;
        Sleep(5);
    }
    return true;
}

std::string BigEndian32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string SyncSafe32(uint32_t v) {
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

std::string Frame23(const char* id, const std::string& body) {
    return std::string(id, 4) + BigEndian32(uint32_t(body.size())) + std::string(2, '\0') + body;
}

// An ID3v2.3 tag as lame --tc --id3v2-only writes it (title, comment with an
// empty description), with a ReplayGain user text frame besides.
std::string Id3v2Tag() {
    std::string frames;
    frames += Frame23("TIT2", std::string(1, '\0') + "Tone");
    frames += Frame23("COMM", std::string(1, '\0') + "eng" + std::string(1, '\0') + "hello");
    frames += Frame23("TXXX", std::string(1, '\0') + "replaygain_track_gain" + std::string(1, '\0') + "-3.50 dB");
    frames += std::string(64, '\0');   // padding
    return std::string("ID3\x03\x00\x00", 6) + SyncSafe32(uint32_t(frames.size())) + frames;
}

// Half a second of a quiet 440 Hz tone, encoded by LAME (mono, 44100 Hz).
std::string Mp3Frames() {
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, 44100);
    lame_set_num_channels(lame, 1);
    lame_set_mode(lame, MONO);
    lame_set_brate(lame, 64);
    lame_set_bWriteVbrTag(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return {};
    }
    std::vector<short> pcm(22050);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = short(3000.0 * std::sin(double(i) * 2 * 3.14159265 * 440 / 44100));
    std::vector<unsigned char> out(pcm.size() * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(lame, pcm.data(), pcm.data(), int(pcm.size()), out.data(), int(out.size()));
    int m = n >= 0 ? lame_encode_flush(lame, out.data() + n, int(out.size()) - n) : -1;
    lame_close(lame);
    if (n < 0 || m < 0) return {};
    return std::string(reinterpret_cast<const char*>(out.data()), size_t(n + m));
}

std::string TaggedMp3() { return Id3v2Tag() + Mp3Frames(); }

TEST(Id3Comments, Mpg123ParsesTheCommentAndUserTextFrames) {
    const std::string file = TaggedMp3();
    ASSERT_GT(file.size(), 1000u);
    struct Result {
        int format = MPG123_ERR;
        std::string comment, userText, userValue;
    };
    auto result = std::make_shared<Result>();
    ASSERT_TRUE(FinishesWithin(10000, [file, result] {
        int err = 0;
        mpg123_handle* mh = mpg123_new(nullptr, &err);
        if (!mh) return;
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
        mpg123_open_feed(mh);
        mpg123_feed(mh, reinterpret_cast<const unsigned char*>(file.data()), file.size());
        long rate = 0;
        int channels = 0, encoding = 0;
        result->format = mpg123_getformat(mh, &rate, &channels, &encoding);
        mpg123_id3v1* v1 = nullptr;
        mpg123_id3v2* v2 = nullptr;
        if ((mpg123_meta_check(mh) & MPG123_ID3) && mpg123_id3(mh, &v1, &v2) == MPG123_OK && v2) {
            if (v2->comments > 0 && v2->comment_list[0].text.p) result->comment = v2->comment_list[0].text.p;
            if (v2->extras > 0 && v2->extra[0].description.p) {
                result->userText = v2->extra[0].description.p;
                if (v2->extra[0].text.p) result->userValue = v2->extra[0].text.p;
            }
        }
        mpg123_delete(mh);
    })) << "mpg123 did not finish parsing a tag with a comment frame";
    EXPECT_EQ(result->format, MPG123_OK);
    EXPECT_EQ(result->comment, "hello");
    EXPECT_EQ(result->userText, "replaygain_track_gain");
    EXPECT_EQ(result->userValue, "-3.50 dB");
}

TEST(Id3Comments, TheEngineOpensSuchAFileAtOnceWithTheCommentInItsTags) {
    testing_support::TempDir dir;
    const std::wstring path = dir.file(L"comment.mp3");
    ASSERT_TRUE(testing_support::WriteFileBytes(path, TaggedMp3()));
    ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    auto tags = std::make_shared<std::string>();
    auto length = std::make_shared<QWORD>(0);
    ASSERT_TRUE(FinishesWithin(10000, [path, tags, length] {
        HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_UNICODE | BASS_STREAM_DECODE);
        if (!s) return;
        *length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
        // The block is the whole tag: header plus its declared size.
        const char* block = BASS_ChannelGetTags(s, BASS_TAG_ID3V2);
        if (block && std::string(block, 3) == "ID3") {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(block);
            const size_t size = 10 + ((size_t(b[6]) << 21) | (size_t(b[7]) << 14) | (size_t(b[8]) << 7) | b[9]);
            tags->assign(block, size);
        }
        BASS_StreamFree(s);
    })) << "opening an MP3 with a comment frame did not return";
    BASS_Free();
    EXPECT_GT(*length, 0u);
    EXPECT_NE(tags->find(std::string("COMM")), std::string::npos);
    EXPECT_NE(tags->find(std::string("eng\0hello", 9)), std::string::npos);
}

} // namespace
