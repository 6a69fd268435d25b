// Imitates the yt-dlp command-line program for the player's tests: the
// version query, "ytsearchN:" searches and playlist listings with
// --flat-playlist --dump-json (one JSON object per line), and audio downloads
// with an -o template ("%(ext)s" filled in, "%%" read as "%"),
// --no-overwrites and a ".part" file renamed when done.
//
// Every run appends its whole command line (UTF-8) to "yt-dlp-calls.txt"
// beside the program, the command line a program reading the ANSI one gets
// (GetCommandLineA, bytes as given) to "yt-dlp-calls-ansi.txt", its process id (and that of a spawned copy) to
// "yt-dlp-pids.txt" as "run N" ("grandchild N"), "done N" when it has
// printed everything, and reads its behaviour from "yt-dlp-scenario.txt"
// there, one key=value per line:
//   version=TEXT           printed for --version, then CR LF (empty: nothing)
//   search-rows=N          a search has N results; ytsearchK prints min(K, N)
//   search-title=TEXT      title of search row i is "TEXT i" (default "Result")
//   search-file=NAME       print this file beside the program instead
//   playlist-rows=N        a playlist listing prints N rows
//   delay-ms=N             wait before printing or downloading (slow mode)
//   slow-match=TEXT        the wait applies only to command lines holding TEXT
//   release-file=NAME      the wait ends early once NAME exists beside the program
//   mode=fail|hang|linger|flood
//                          fail: an error line and exit 1; hang: one line and
//                          never end; linger: print, close the output, then
//                          never end; flood: print rows without end
//   spawn=1                start a copy that inherits the output and never ends
//   download=ok|fail       a download writes the file (default) or fails
//   download-ext=EXT       extension filled into the template (default m4a)
//   download-seconds=N     length of the silent WAV written (default 2)
//   download-temp=1        also write "<name>.temp.<ext>" while it waits, as
//                          yt-dlp's post-processing does, and remove it when done
//   fail-ids=A,B           downloads of these ids fail
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring Beside(const wchar_t* name) {
    wchar_t buffer[2048];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 2048);
    std::wstring path(buffer, n);
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string ReadFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string out;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) out.append(buffer, got);
    CloseHandle(file);
    return out;
}

bool WriteWhole(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

void AppendLine(const std::wstring& path, const std::string& line) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string whole = line + "\n";
    DWORD written = 0;
    WriteFile(file, whole.data(), static_cast<DWORD>(whole.size()), &written, nullptr);
    CloseHandle(file);
}

std::map<std::string, std::string> ReadScenario() {
    std::map<std::string, std::string> values;
    std::string text = ReadFile(Beside(L"yt-dlp-scenario.txt"));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::map<std::string, std::string> Scenario;

std::string Value(const char* key, const char* fallback = "") {
    auto it = Scenario.find(key);
    return it == Scenario.end() ? std::string(fallback) : it->second;
}
int Number(const char* key, int fallback = 0) {
    std::string value = Value(key);
    return value.empty() ? fallback : std::atoi(value.c_str());
}

void Print(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

[[noreturn]] void NeverEnd() {
    for (;;) Sleep(INFINITE);
}

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string Row(const char* idPrefix, int i, const std::string& title) {
    char id[32];
    wsprintfA(id, "%s%04d", idPrefix, i);
    std::string n = std::to_string(i);
    return std::string("{\"_type\": \"url\", \"id\": \"") + id + "\", \"title\": \"" + JsonEscape(title) + " " + n +
           "\", \"channel\": \"Channel " + n + "\", \"duration\": " + n + ", \"duration_string\": \"" + n +
           ":05\", \"url\": \"https://www.youtube.com/watch?v=" + id + "\"}\n";
}

std::string Wav(int seconds) {
    const std::uint32_t rate = 8000, frames = rate * static_cast<std::uint32_t>(seconds), data = frames * 2;
    std::string h = "RIFF";
    auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) h += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto put16 = [&](std::uint16_t v) { h += static_cast<char>(v & 0xFF); h += static_cast<char>(v >> 8); };
    put32(36 + data);
    h += "WAVEfmt ";
    put32(16); put16(1); put16(1); put32(rate); put32(rate * 2); put16(2); put16(16);
    h += "data";
    put32(data);
    h.append(data, '\0');
    return h;
}

// The -o template filled in as yt-dlp would; empty when it holds a field
// other than %(ext)s or a lone "%" (yt-dlp would fail or mangle the name).
std::wstring FillTemplate(const std::wstring& pattern, const std::wstring& ext) {
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != L'%') {
            out += pattern[i];
            continue;
        }
        if (pattern.compare(i, 2, L"%%") == 0) {
            out += L'%';
            ++i;
        } else if (pattern.compare(i, 8, L"%(ext)s") == 0) {
            out += ext;
            i += 6;
        } else {
            return std::wstring();
        }
    }
    return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int Download(const std::vector<std::wstring>& args) {
    std::wstring pattern, address;
    bool noOverwrites = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"-o" && i + 1 < args.size()) pattern = args[++i];
        else if (args[i] == L"--no-overwrites") noOverwrites = true;
        else if (args[i].rfind(L"https://", 0) == 0) address = args[i];
    }
    std::wstring id;
    size_t v = address.find(L"v=");
    if (v != std::wstring::npos) id = address.substr(v + 2);
    std::string failIds = "," + Value("fail-ids") + ",";
    if (Value("download") == "fail" || (!id.empty() && failIds.find("," + Utf8(id) + ",") != std::string::npos)) {
        Print("ERROR: [youtube] " + Utf8(id) + ": Video unavailable\n");
        return 1;
    }
    std::wstring target = FillTemplate(pattern, Wide(Value("download-ext", "m4a")));
    if (target.empty()) {
        Print("ERROR: unusable output template\n");
        return 2;
    }
    if (noOverwrites && Exists(target)) {
        Print("[download] " + Utf8(target) + " has already been downloaded\n");
        return 0;
    }
    std::wstring part = target + L".part";
    if (!WriteWhole(part, Wav(Number("download-seconds", 2)))) {
        Print("ERROR: unable to open for writing\n");
        return 1;
    }
    std::wstring temp;
    if (Value("download-temp") == "1") {
        const std::wstring ext = Wide(Value("download-ext", "m4a"));
        temp = target.substr(0, target.size() - ext.size()) + L"temp." + ext;
        WriteWhole(temp, "temp");
    }
    Sleep(static_cast<DWORD>(Number("download-delay-ms")));
    if (!temp.empty()) DeleteFileW(temp.c_str());
    if (!MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        Print("ERROR: unable to rename file\n");
        return 1;
    }
    return 0;
}

int List(const std::vector<std::wstring>& args) {
    const std::wstring& last = args.back();
    std::string out;
    if (last.rfind(L"ytsearch", 0) == 0) {
        std::string file = Value("search-file");
        if (!file.empty()) {
            out = ReadFile(Beside(Wide(file).c_str()));
        } else {
            int asked = _wtoi(last.c_str() + 8);
            int rows = Number("search-rows");
            std::string title = Value("search-title", "Result");
            for (int i = 1; i <= rows && i <= asked; ++i) out += Row("v", i, title);
        }
    } else if (last.find(L"/playlist?list=") != std::wstring::npos) {
        int rows = Number("playlist-rows");
        for (int i = 1; i <= rows; ++i) out += Row("p", i, "Track");
    }
    Print(out);
    return 0;
}

}  // namespace

int wmain() {
    std::wstring commandLine = GetCommandLineW();
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine.c_str(), &count);
    std::vector<std::wstring> args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    if (args.size() >= 2 && args[1] == L"--fake-grandchild") NeverEnd();

    AppendLine(Beside(L"yt-dlp-calls.txt"), Utf8(commandLine));
    AppendLine(Beside(L"yt-dlp-calls-ansi.txt"), GetCommandLineA());
    AppendLine(Beside(L"yt-dlp-pids.txt"), "run " + std::to_string(GetCurrentProcessId()));
    Scenario = ReadScenario();

    if (Value("spawn") == "1") {
        std::wstring child = L"\"" + args[0] + L"\" --fake-grandchild";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, child.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
            AppendLine(Beside(L"yt-dlp-pids.txt"), "grandchild " + std::to_string(pi.dwProcessId));
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }

    std::string slowMatch = Value("slow-match");
    if (slowMatch.empty() || Utf8(commandLine).find(slowMatch) != std::string::npos) {
        const DWORD delayMs = static_cast<DWORD>(Number("delay-ms"));
        const std::wstring release = Wide(Value("release-file"));
        const ULONGLONG end = GetTickCount64() + delayMs;
        if (release.empty()) Sleep(delayMs);
        else
            while (GetFileAttributesW(Beside(release.c_str()).c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < end)
                Sleep(20);
    }
    std::string mode = Value("mode");
    if (mode == "fail") {
        Print("ERROR: [youtube:search] Unable to download API page: HTTP Error 429: Too Many Requests\n");
        return 1;
    }
    if (mode == "hang") {
        Print("[youtube] Extracting URL\n");
        NeverEnd();
    }
    if (mode == "flood") {
        std::string rows;
        for (int i = 1; i <= 1000; ++i) rows += Row("f", i, "Flood");
        DWORD written = 0;
        while (WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), rows.data(), static_cast<DWORD>(rows.size()), &written,
                         nullptr)) {}
        return 3;
    }

    int result = 0;
    if (args.size() >= 2 && args[1] == L"--version") {
        std::string version = Value("version");
        if (!version.empty()) Print(version + "\r\n");
    } else if (args.size() >= 2 && args[1] == L"-f") {
        result = Download(args);
    } else if (args.size() >= 2) {
        result = List(args);
    }
    AppendLine(Beside(L"yt-dlp-pids.txt"), "done " + std::to_string(GetCurrentProcessId()));
    if (mode == "linger") {
        // Under Wine the console host keeps a copy of the output until the
        // process ends, so there the pipe stays open all the same.
        CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        NeverEnd();
    }
    return result;
}
