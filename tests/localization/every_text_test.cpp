// Every text the player shows or speaks has its French: the keys the sources
// look up by their literal English text, the texts of the dialog and menu
// resources, and the texts put together from names (the effect
// announcements, the hotkey actions, the scheduler's rows). The sources are
// read as they stand, so a text added anywhere without its French row fails
// here.
#include "tests/localization/translation_fixture.h"

#include "tests/support/test_paths.h"

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using EveryText = TranslationTest;
using testing_support::ReadFileBytes;
using testing_support::SourceDir;

// The files of a source folder and its subfolders with this extension.
void ListFiles(const std::wstring& folder, const std::wstring& extension, std::vector<std::wstring>& files) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring path = folder + L"\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListFiles(path, extension, files);
        else if (name.size() > extension.size() && name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
            files.push_back(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A C++ string literal's text, escapes resolved.
std::string Unescape(const std::string& literal) {
    std::string text;
    for (size_t i = 0; i < literal.size(); ++i) {
        if (literal[i] != '\\' || i + 1 == literal.size()) {
            text += literal[i];
            continue;
        }
        const char next = literal[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

// The joined text of adjacent literals ("a" "b").
std::string JoinedLiterals(const std::string& pieces) {
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    std::string text;
    for (std::sregex_iterator it(pieces.begin(), pieces.end(), literal), end; it != end; ++it)
        text += Unescape((*it)[1].str());
    return text;
}

std::string Source(const std::wstring& relative) { return ReadFileBytes(SourceDir() + L"\\" + relative); }

// The literals of `const char* const name[] = {...}` in a source.
std::vector<std::string> ArrayTexts(const std::string& source, const std::string& name) {
    std::vector<std::string> texts;
    const std::regex array(name + R"re(\[[^\]]*\]\s*=\s*\{([^}]*)\})re");
    std::smatch match;
    if (!std::regex_search(source, match, array)) return texts;
    const std::string body = match[1].str();
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    for (std::sregex_iterator it(body.begin(), body.end(), literal), end; it != end; ++it)
        texts.push_back(Unescape((*it)[1].str()));
    return texts;
}

class Keys {
public:
    void Add(const std::string& key, const std::wstring& where) {
        if (!key.empty()) keys_[key].insert(where);
    }
    // The keys without French, with where they come from.
    std::string Missing() const {
        std::string report;
        for (const auto& [key, places] : keys_) {
            if (FrenchTexts.count(key)) continue;
            report += "\"" + key + "\" (" + Utf8(*places.begin()) + ")\n";
        }
        return report;
    }
    size_t Size() const { return keys_.size(); }

private:
    std::map<std::string, std::set<std::wstring>> keys_;
};

TEST_F(EveryText, EveryKeyTheSourcesLookUpHasItsFrench) {
    Keys keys;
    // Calls that look a literal key up: the lookups themselves, the small
    // speaking helpers built on them, and TextKey, which marks a key kept in
    // a table of names.
    static const std::regex call(
        R"re(\b(?:Translate(?:Text|Utf8|Count|Filled)|TextKey|Say[A-Za-z]*|Speak[A-Za-z]*Translated|SpeakFilled)\s*\(\s*((?:"(?:[^"\\]|\\.)*"\s*)+))re");
    std::vector<std::wstring> sources;
    for (const wchar_t* folder : {L"app", L"audio", L"common", L"online", L"options", L"settings", L"speech",
                                  L"update", L"video", L"youtube"}) {
        ListFiles(SourceDir() + L"\\" + folder, L".cpp", sources);
        ListFiles(SourceDir() + L"\\" + folder, L".h", sources);
    }
    ASSERT_GT(sources.size(), 100u);
    for (const std::wstring& path : sources) {
        if (path.find(L"\\settings\\strings_") != std::wstring::npos) continue;  // the tables themselves
        const std::string source = ReadFileBytes(path);
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
            keys.Add(JoinedLiterals((*it)[1].str()), path);
    }

    // Dialog and menu texts, as TranslateDialog and TranslateMenu look them up.
    static const std::regex resource(
        R"re((?:^|\n)\s*(?:CAPTION|LTEXT|RTEXT|CTEXT|PUSHBUTTON|DEFPUSHBUTTON|GROUPBOX|CHECKBOX|AUTOCHECKBOX|AUTORADIOBUTTON|RADIOBUTTON|CONTROL|MENUITEM|POPUP)\s+"((?:[^"]|"")*)")re");
    std::vector<std::wstring> resources;
    ListFiles(SourceDir() + L"\\resources", L".rc", resources);
    ASSERT_GT(resources.size(), 10u);
    for (const std::wstring& path : resources) {
        const std::string source = ReadFileBytes(path);
        for (std::sregex_iterator it(source.begin(), source.end(), resource), end; it != end; ++it) {
            std::string text = std::regex_replace((*it)[1].str(), std::regex("\"\""), "\"");
            keys.Add(Unescape(text), path);
        }
    }

    // Texts put together from names. The effect announcements: every
    // parameter's name and the units spoken as words, every switch's state.
    const std::string parameters = Source(L"audio\\effect_parameters.cpp");
    static const std::regex row(R"re(\{\s*(\d+),\s*"([^"]+)",\s*"([^"]*)")re");
    int rows = 0;
    for (std::sregex_iterator it(parameters.begin(), parameters.end(), row), end; it != end; ++it, ++rows) {
        const int id = std::stoi((*it)[1].str());
        if (id == 33 || id == 34) continue;  // spoken as whole texts, below
        keys.Add((*it)[2].str(), L"effect parameter");
        if (!(*it)[3].str().empty() && (*it)[3].str()[0] == ' ') keys.Add((*it)[3].str(), L"effect unit");
    }
    EXPECT_EQ(rows, 38);
    for (const char* whole : {"3D Mode: Binaural", "3D Mode: 5.1 Surround", "3D Rear Speaker: On", "3D Rear Speaker: Off"})
        keys.Add(whole, L"effect parameter");
    const std::string effects = Source(L"app\\effect_commands.cpp");
    std::vector<std::string> switches = ArrayTexts(effects, "kStreamParameterNames");
    const std::vector<std::string> groups = ArrayTexts(effects, "kGroupNames");
    EXPECT_EQ(switches.size(), 4u);
    ASSERT_EQ(groups.size(), 8u);
    switches.insert(switches.end(), groups.begin() + 1, groups.end());  // the reverb is chosen, not switched
    for (const std::string& name : switches)
        for (const char* state : {" enabled", " disabled"}) keys.Add(name + state, L"effect switch");
    for (const std::string& name : ArrayTexts(effects, "kReverbNames")) keys.Add("Reverb: " + name, L"reverb choice");

    // The global hotkey actions, shown in the Options list and the hotkey dialog.
    const std::string hotkeys = Source(L"settings\\hotkeys.cpp");
    static const std::regex action(R"re(\{CMD_[A-Z0-9_]+,\s*L"([^"]+)"\})re");
    int actions = 0;
    for (std::sregex_iterator it(hotkeys.begin(), hotkeys.end(), action), end; it != end; ++it, ++actions)
        keys.Add((*it)[1].str(), L"hotkey action");
    EXPECT_GT(actions, 30);

    // The scheduler's rows and its editor's choices.
    const std::string database = Source(L"settings\\database.cpp");
    for (const char* array : {"kActions", "kRepeats"})
        for (const std::string& word : ArrayTexts(database, array)) keys.Add(word, L"scheduler row");
    const std::string scheduler = Source(L"app\\scheduler_dialog.cpp");
    for (const char* array : {"kActionTexts", "kSourceTexts", "kRepeatTexts", "kStopTexts"})
        for (const std::string& word : ArrayTexts(scheduler, array)) keys.Add(word, L"scheduler editor");

    // The names of the file dialogs' filters: lists of wide literals, each
    // name and pattern ended by a zero.
    static const std::regex wideLiterals(R"re((?:L"(?:[^"\\]|\\.)*"\s*)+)re");
    int filters = 0;
    for (const std::wstring& path : sources) {
        const std::string source = ReadFileBytes(path);
        for (std::sregex_iterator it(source.begin(), source.end(), wideLiterals), end; it != end; ++it) {
            std::string joined;
            static const std::regex piece(R"re(L"((?:[^"\\]|\\.)*)")re");
            const std::string group = (*it)[0].str();
            for (std::sregex_iterator p(group.begin(), group.end(), piece), stop; p != stop; ++p) joined += (*p)[1].str();
            if (joined.find("\\0") == std::string::npos || joined.find("*.") == std::string::npos) continue;
            ++filters;
            size_t at = 0;
            for (bool name = true; at < joined.size(); name = !name) {
                size_t zero = joined.find("\\0", at);
                if (zero == std::string::npos) zero = joined.size();
                if (name) keys.Add(joined.substr(at, zero - at), path);
                at = zero + 2;
            }
        }
    }
    EXPECT_GE(filters, 9);

    // The Options dialog's lists, but for the languages, each named in its own.
    const std::string values = Source(L"options\\options_values.cpp");
    static const std::regex item(R"re(\{L"([^"]*[A-Za-z][^"]*)",\s*-?\d+\})re");
    int items = 0;
    for (std::sregex_iterator it(values.begin(), values.end(), item), end; it != end; ++it, ++items) {
        const std::string text = (*it)[1].str();
        if (text != "English" && text != "Fran\\u00e7ais") keys.Add(text, L"Options list");
    }
    EXPECT_GT(items, 20);

    EXPECT_GT(keys.Size(), 400u);
    EXPECT_EQ(keys.Missing(), "") << "texts without French";
}

// No text reaches the speech, a box, the text dialog or a menu as a
// literal: each passes through a lookup, so it has its French. The product
// name is the one text shown as written.
TEST_F(EveryText, NoLiteralIsSpokenOrShownUntranslated) {
    static const std::regex shown(
        R"re(\b(SpeakWide|SpeakWideChars|SpeakText|SpeakUtf8|ShowBox|ShowTextDialog|MessageBoxW|AppendMenuW|SetWindowTextW|SetDlgItemTextW)\s*\(([^;"]*?)L?"((?:[^"\\]|\\.)*[A-Za-z](?:[^"\\]|\\.)*)")re");
    std::vector<std::wstring> sources;
    for (const wchar_t* folder : {L"app", L"audio", L"online", L"options", L"update", L"video", L"youtube"})
        ListFiles(SourceDir() + L"\\" + folder, L".cpp", sources);
    std::string found;
    for (const std::wstring& path : sources) {
        const std::string source = ReadFileBytes(path);
        for (std::sregex_iterator it(source.begin(), source.end(), shown), end; it != end; ++it) {
            const std::string before = (*it)[2].str();
            const std::string text = (*it)[3].str();
            // A literal inside a lookup, or the product name.
            if (before.find("Translate") != std::string::npos || text == "Quavelle") continue;
            found += Utf8(path) + ": " + (*it)[1].str() + " \"" + text + "\"\n";
        }
    }
    EXPECT_EQ(found, "");
}

// Counts of one read as one, in both languages.
TEST_F(EveryText, ACountOfOneIsSingular) {
    struct Case { const char* language; const char* format; long long count; const wchar_t* expected; };
    const Case cases[] = {
        {"en", "Exported %d subscriptions", 1, L"Exported 1 subscription"},
        {"en", "Exported %d subscriptions", 2, L"Exported 2 subscriptions"},
        {"fr", "Exported %d subscriptions", 1, L"1 abonnement exporté"},
        {"fr", "Exported %d subscriptions", 0, L"0 abonnements exportés"},
        {"fr", "%d episodes", 1, L"1 épisode"},
        {"fr", "%d results", 12, L"12 résultats"},
        {"fr", "Removed %d cached files.", 1, L"1 fichier supprimé du cache."},
    };
    for (const Case& c : cases) {
        SetCurrentLanguage(c.language);
        EXPECT_EQ(TranslateCount(c.format, c.count), c.expected) << c.language << " " << c.format << " " << c.count;
    }
    // Texts of two counts: each count agrees on its own.
    struct Pair { const char* language; const char* format; long long first, second; const wchar_t* expected; };
    const Pair pairs[] = {
        {"en", "Imported %d feeds, %d skipped", 1, 2, L"Imported 1 feed, 2 skipped"},
        {"en", "Imported %d feeds, %d skipped", 3, 1, L"Imported 3 feeds, 1 skipped"},
        {"en", "Imported %d feeds, %d skipped", 4, 5, L"Imported 4 feeds, 5 skipped"},
        {"fr", "Imported %d feeds, %d skipped", 1, 1, L"1 flux import\u00e9, 1 ignor\u00e9"},
        {"fr", "Imported %d feeds, %d skipped", 2, 1, L"2 flux import\u00e9s, 1 ignor\u00e9"},
        {"fr", "Downloading %d episodes, %d skipped", 1, 3, L"T\u00e9l\u00e9chargement d'un \u00e9pisode, 3 ignor\u00e9s"},
        {"fr", "%d complete, %d failed", 1, 2, L"1 termin\u00e9, 2 en \u00e9chec"},
        {"fr", "%d complete, %d failed", 0, 0, L"0 termin\u00e9s, 0 en \u00e9chec"},
    };
    for (const Pair& c : pairs) {
        SetCurrentLanguage(c.language);
        EXPECT_EQ(TranslateCounts(c.format, c.first, c.second), c.expected)
            << c.language << " " << c.format << " " << c.first << " " << c.second;
    }
    // Every text for one is a row of both tables.
    for (const char* format : {"Imported %d stations", "Exported %d stations", "Found %d stations", "%d episodes",
                               "Playing %d episodes", "Downloading %d episodes", "Imported %d feeds", "%d more loaded",
                               "%d hours", "%d seconds"}) {
        SetCurrentLanguage("fr");
        EXPECT_EQ(TranslateCount(format, 1).find(L"%d"), std::wstring::npos) << format;
        EXPECT_NE(TranslateCount(format, 1), TranslateCount(format, 2)) << format;
    }
}

// A menu text as the manual names it: no access key, no key after the tab,
// no "...".
std::wstring ShownMenuName(std::wstring text) {
    const size_t tab = text.find(L'\t');
    if (tab != std::wstring::npos) text.resize(tab);
    const size_t marked = text.find(L" (&");
    if (marked != std::wstring::npos) text.resize(marked);
    std::wstring shown;
    for (wchar_t c : text)
        if (c != L'&') shown += c;
    while (!shown.empty() && shown.back() == L'.') shown.pop_back();
    return shown;
}

// The manuals name every item of the main menu in their language, and show
// the status bar's volume as the player writes it.
TEST_F(EveryText, TheManualsNameEveryMenuItem) {
    const std::string menu = Source(L"resources\\menu.rc");
    static const std::regex item(R"re((?:MENUITEM|POPUP)\s+"((?:[^"]|"")*)")re");
    std::vector<std::string> keys;
    for (std::sregex_iterator it(menu.begin(), menu.end(), item), end; it != end; ++it)
        if ((*it)[1].str() != "(Empty)") keys.push_back(Unescape((*it)[1].str()));
    ASSERT_GE(keys.size(), 50u);
    const struct {
        const wchar_t* file;
        bool french;
        const wchar_t* volume;
    } manuals[] = {{L"docs\\manual_en.html", false, L"Vol: 90%"}, {L"docs\\manual_fr.html", true, L"Vol.: 90%"}};
    for (const auto& manual : manuals) {
        const std::wstring text = Wide(Source(manual.file));
        ASSERT_FALSE(text.empty()) << Utf8(manual.file);
        for (const std::string& key : keys) {
            const std::wstring shown = ShownMenuName(manual.french ? FrenchTexts.at(key) : Wide(key));
            EXPECT_NE(text.find(shown), std::wstring::npos) << Utf8(manual.file) << ": " << Utf8(shown);
        }
        EXPECT_NE(text.find(manual.volume), std::wstring::npos) << Utf8(manual.file);
    }
}

} // namespace
