/*
 * Builds audio test data byte by byte in memory: sine samples, WAV containers and the tag formats
 * that can surround or sit inside them. A typical path runs from Tone16 through Pcm16Bytes into
 * the samples of a WavParts, which BuildWav wraps; the tag builders return plain strings for its
 * prefix, extra chunk and trailer slots. Integers go through little-endian writers, except in
 * ID3v2, which is big-endian. The remaining functions resolve fixture paths, split lists and pick
 * the files a benchmark runs on.
 */
#include "tests/platform_bass/bass_test_util.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "tests/support/test_paths.h"

namespace bass_test {

namespace {
void Put32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) s += char((v >> (8 * i)) & 0xFF); }
void Put16(std::string& s, uint16_t v) { s += char(v & 0xFF); s += char(v >> 8); }
// The size field holds the unpadded length, while an odd body gets one uncounted zero byte so the
// next chunk starts on an even offset. A 5-byte body gives size 5 and 14 bytes in all.
std::string Chunk(const char* id, const std::string& body) {
    std::string c(id, 4);
    Put32(c, uint32_t(body.size()));
    c += body;
    if (body.size() & 1) c += '\0';
    return c;
}
} // namespace

std::wstring Fixture(const std::wstring& name) {
    return testing_support::BuildDir() + L"\\tests\\platform_bass\\fixtures\\" + name;
}

// Each channel of a frame gets the same value. Keep amp within 1, since the product must fit
// int16_t.
std::vector<int16_t> Tone16(int rate, int chans, double seconds, double hz, double amp) {
    const int frames = int(std::lround(rate * seconds));
    std::vector<int16_t> s(size_t(frames) * chans);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < chans; ++c)
            s[size_t(i) * chans + c] = int16_t(std::lround(32767.0 * amp * std::sin(2 * 3.14159265358979323846 * hz * i / rate)));
    return s;
}

std::string Pcm16Bytes(const std::vector<int16_t>& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

std::string BuildWav(const WavParts& p) {
    std::string fmt;
    Put16(fmt, uint16_t(p.format));
    Put16(fmt, uint16_t(p.chans));
    Put32(fmt, uint32_t(p.rate));
    Put32(fmt, uint32_t(p.rate * p.chans * p.bits / 8));
    Put16(fmt, uint16_t(p.chans * p.bits / 8));
    Put16(fmt, uint16_t(p.bits));
    std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("data", p.samples) + p.extraChunks;
    std::string riff = "RIFF";
    // This size counts "WAVE" and the chunks, but not the ID3v2 prefix or the trailer, which lie
    // outside the RIFF data.
    Put32(riff, uint32_t(body.size()));
    return p.id3v2Prefix + riff + body + p.trailer;
}

std::string InfoChunk(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string body = "INFO";
    for (auto& e : entries) body += Chunk(e.first.c_str(), e.second + '\0');
    return Chunk("LIST", body);
}

std::string Id3v2Tag(const std::vector<std::pair<std::string, std::string>>& frames, uint32_t declaredExtra) {
    std::string body;
    for (auto& f : frames) {
        std::string content = std::string(1, '\0') + f.second;   // ISO-8859-1 text
        body += f.first;
        uint32_t n = uint32_t(content.size());
        // Frame sizes are plain big-endian, unlike the tag size below, which keeps 7 bits per
        // byte: 300 becomes 0, 0, 2, 44.
        body += char(n >> 24); body += char(n >> 16); body += char(n >> 8); body += char(n);
        body += std::string(2, '\0');
        body += content;
    }
    uint32_t size = uint32_t(body.size()) + declaredExtra;
    std::string tag = "ID3";
    tag += char(3); tag += char(0); tag += char(0);
    tag += char((size >> 21) & 0x7F); tag += char((size >> 14) & 0x7F);
    tag += char((size >> 7) & 0x7F); tag += char(size & 0x7F);
    return tag + body;
}

std::string Id3v1Tag(const std::string& title, const std::string& artist) {
    // Starting from 128 zeros leaves short fields padded and unset ones empty; text past 30 bytes
    // is cut.
    std::string t(128, '\0');
    std::memcpy(&t[0], "TAG", 3);
    std::memcpy(&t[3], title.data(), std::min<size_t>(30, title.size()));
    std::memcpy(&t[33], artist.data(), std::min<size_t>(30, artist.size()));
    t[127] = char(17);
    return t;
}

std::string ApeTag(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string body;
    for (auto& it : items) {
        Put32(body, uint32_t(it.second.size()));
        Put32(body, 0);
        body += it.first + '\0' + it.second;
    }
    std::string footer = "APETAGEX";
    Put32(footer, 2000);
    // The size covers the items and this 32-byte footer. One item "Title" with value "Song" takes
    // 4+4+6+4 = 18 bytes, so 50 is written.
    Put32(footer, uint32_t(body.size() + 32));
    Put32(footer, uint32_t(items.size()));
    Put32(footer, 0);
    footer += std::string(8, '\0');
    return body + footer;
}

bool WriteFile(const std::wstring& path, const std::string& bytes) {
    return testing_support::WriteFileBytes(path, bytes);
}

std::vector<std::string> SplitList(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    while (*list) {
        out.emplace_back(list);
        // Steps over the entry and its NUL; landing on another NUL ends the loop.
        list += out.back().size() + 1;
    }
    return out;
}

std::vector<std::wstring> FilesOrFixtures(int argc, wchar_t** argv, std::initializer_list<const wchar_t*> fixtures) {
    std::vector<std::wstring> files;
    for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
    if (files.empty())
        for (const wchar_t* name : fixtures) files.push_back(Fixture(name));
    return files;
}

std::string FileNameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    return std::string(name.begin(), name.end());
}

} // namespace bass_test
