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
    const std::string effects = Source(L"app\\effects\\effect_commands.cpp");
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
    const std::string scheduler = Source(L"app\\scheduler\\scheduler_dialog.cpp");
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

// Every counted text at 0, 1 and 2 in both languages: English takes the
// singular for 1 alone, French below 2, so 0 is singular there. Each count of
// a text of two agrees on its own; a unit agrees with the number said before
// it. A counted text added without its row here fails.
TEST_F(EveryText, EveryCountedTextAgreesWithItsCountsInEachLanguage) {
    struct Case {
        const char* key;
        const wchar_t* english[3];  // counts 0, 1 and 2
        const wchar_t* french[3];
    };
    const Case counts[] = {
        {"Imported %d stations", {L"Imported 0 stations", L"Imported 1 station", L"Imported 2 stations"},
         {L"0 station importée", L"1 station importée", L"2 stations importées"}},
        {"Exported %d stations", {L"Exported 0 stations", L"Exported 1 station", L"Exported 2 stations"},
         {L"0 station exportée", L"1 station exportée", L"2 stations exportées"}},
        {"Found %d stations", {L"Found 0 stations", L"Found 1 station", L"Found 2 stations"},
         {L"0 station trouvée", L"1 station trouvée", L"2 stations trouvées"}},
        {"%d episodes", {L"0 episodes", L"1 episode", L"2 episodes"}, {L"0 épisode", L"1 épisode", L"2 épisodes"}},
        {"Playing %d episodes", {L"Playing 0 episodes", L"Playing 1 episode", L"Playing 2 episodes"},
         {L"Lecture de 0 épisode", L"Lecture de 1 épisode", L"Lecture de 2 épisodes"}},
        {"Downloading %d episodes", {L"Downloading 0 episodes", L"Downloading 1 episode", L"Downloading 2 episodes"},
         {L"Téléchargement de 0 épisode", L"Téléchargement de 1 épisode", L"Téléchargement de 2 épisodes"}},
        {"Exported %d subscriptions",
         {L"Exported 0 subscriptions", L"Exported 1 subscription", L"Exported 2 subscriptions"},
         {L"0 abonnement exporté", L"1 abonnement exporté", L"2 abonnements exportés"}},
        {"Imported %d feeds", {L"Imported 0 feeds", L"Imported 1 feed", L"Imported 2 feeds"},
         {L"0 flux importé", L"1 flux importé", L"2 flux importés"}},
        {"%d results", {L"0 results", L"1 result", L"2 results"}, {L"0 résultat", L"1 résultat", L"2 résultats"}},
        {"%d more loaded", {L"0 more loaded", L"1 more loaded", L"2 more loaded"},
         {L"0 résultat de plus", L"1 résultat de plus", L"2 résultats de plus"}},
        {"The answer is larger than %d bytes",
         {L"The answer is larger than 0 bytes", L"The answer is larger than 1 byte", L"The answer is larger than 2 bytes"},
         {L"La réponse dépasse 0 octet", L"La réponse dépasse 1 octet", L"La réponse dépasse 2 octets"}},
        {"%d downloads complete", {L"0 downloads complete", L"1 download complete", L"2 downloads complete"},
         {L"0 téléchargement terminé", L"1 téléchargement terminé", L"2 téléchargements terminés"}},
        {"Removed %d cached files.",
         {L"Removed 0 cached files.", L"Removed 1 cached file.", L"Removed 2 cached files."},
         {L"0 fichier supprimé du cache.", L"1 fichier supprimé du cache.", L"2 fichiers supprimés du cache."}},
        {"%d items pasted", {L"0 items pasted", L"Pasted 1 item", L"2 items pasted"},
         {L"0 élément collé", L"1 élément collé", L"2 éléments collés"}},
        {"%d hours", {L"0 hours", L"1 hour", L"2 hours"}, {L"0 heure", L"1 heure", L"2 heures"}},
        {"%d minutes", {L"0 minutes", L"1 minute", L"2 minutes"}, {L"0 minute", L"1 minute", L"2 minutes"}},
        {"%d seconds", {L"0 seconds", L"1 second", L"2 seconds"}, {L"0 seconde", L"1 seconde", L"2 secondes"}},
        {"%d files loaded", {L"0 files loaded", L"1 file loaded", L"2 files loaded"},
         {L"0 fichier chargé", L"1 fichier chargé", L"2 fichiers chargés"}},
        {"%d removed", {L"0 removed", L"1 removed", L"2 removed"}, {L"0 retiré", L"1 retiré", L"2 retirés"}},
        {"%d files pasted", {L"0 files pasted", L"1 file pasted", L"2 files pasted"},
         {L"0 fichier collé", L"1 fichier collé", L"2 fichiers collés"}},
    };
    // Texts of two counts: the first count at 0, 1 and 2 with the second at 2,
    // then the second at 0 and 1 with the first at 2.
    struct PairCase {
        const char* key;
        const wchar_t* english[5];  // (0,2) (1,2) (2,2) (2,0) (2,1)
        const wchar_t* french[5];
    };
    const PairCase pairs[] = {
        {"Downloading %d episodes, %d skipped",
         {L"Downloading 0 episodes, 2 skipped", L"Downloading 1 episode, 2 skipped", L"Downloading 2 episodes, 2 skipped",
          L"Downloading 2 episodes, 0 skipped", L"Downloading 2 episodes, 1 skipped"},
         {L"Téléchargement de 0 épisode, 2 ignorés", L"Téléchargement de 1 épisode, 2 ignorés",
          L"Téléchargement de 2 épisodes, 2 ignorés", L"Téléchargement de 2 épisodes, 0 ignoré",
          L"Téléchargement de 2 épisodes, 1 ignoré"}},
        {"Imported %d feeds, %d skipped",
         {L"Imported 0 feeds, 2 skipped", L"Imported 1 feed, 2 skipped", L"Imported 2 feeds, 2 skipped",
          L"Imported 2 feeds, 0 skipped", L"Imported 2 feeds, 1 skipped"},
         {L"0 flux importé, 2 ignorés", L"1 flux importé, 2 ignorés", L"2 flux importés, 2 ignorés",
          L"2 flux importés, 0 ignoré", L"2 flux importés, 1 ignoré"}},
        {"%d complete, %d failed",
         {L"0 complete, 2 failed", L"1 complete, 2 failed", L"2 complete, 2 failed", L"2 complete, 0 failed",
          L"2 complete, 1 failed"},
         {L"0 terminé, 2 en échec", L"1 terminé, 2 en échec", L"2 terminés, 2 en échec", L"2 terminés, 0 en échec",
          L"2 terminés, 1 en échec"}},
    };
    // Units said after a number, which may be signed.
    struct UnitCase {
        const char* key;
        double amount;
        const wchar_t* english;
        const wchar_t* french;
    };
    const UnitCase units[] = {
        {" semitones", 0, L" semitones", L" demi-ton"},   {" semitones", 1, L" semitone", L" demi-ton"},
        {" semitones", -1, L" semitone", L" demi-ton"},   {" semitones", 2, L" semitones", L" demi-tons"},
        {" semitones", -2, L" semitones", L" demi-tons"}, {" deg", 0, L" deg", L" degré"},
        {" deg", 1, L" deg", L" degré"},                  {" deg", 2, L" deg", L" degrés"},
        {" deg", -180, L" deg", L" degrés"},
    };
    std::set<std::string> tested;
    for (const Case& c : counts) {
        tested.insert(c.key);
        for (int n = 0; n < 3; ++n) {
            SetCurrentLanguage("en");
            EXPECT_EQ(TranslateCount(c.key, n), c.english[n]) << c.key << " " << n;
            SetCurrentLanguage("fr");
            EXPECT_EQ(TranslateCount(c.key, n), c.french[n]) << c.key << " " << n;
        }
    }
    const long long pairCounts[5][2] = {{0, 2}, {1, 2}, {2, 2}, {2, 0}, {2, 1}};
    for (const PairCase& c : pairs) {
        tested.insert(c.key);
        for (int i = 0; i < 5; ++i) {
            const long long first = pairCounts[i][0], second = pairCounts[i][1];
            SetCurrentLanguage("en");
            EXPECT_EQ(TranslateCounts(c.key, first, second), c.english[i]) << c.key << " " << first << "," << second;
            SetCurrentLanguage("fr");
            EXPECT_EQ(TranslateCounts(c.key, first, second), c.french[i]) << c.key << " " << first << "," << second;
        }
    }
    for (const UnitCase& c : units) {
        tested.insert(c.key);
        SetCurrentLanguage("en");
        EXPECT_EQ(TranslateCountedUnit(c.key, c.amount), c.english) << c.key << " " << c.amount;
        SetCurrentLanguage("fr");
        EXPECT_EQ(TranslateCountedUnit(c.key, c.amount), c.french) << c.key << " " << c.amount;
    }
    for (const auto& [key, patterns] : CountedTexts) EXPECT_TRUE(tested.count(key)) << "untested: " << key;
    EXPECT_EQ(tested.size(), CountedTexts.size());
    // Looked up as a plain text, a counted one gives its other forms.
    SetCurrentLanguage("fr");
    EXPECT_EQ(std::wstring(TranslateText("%d episodes")), L"%d épisodes");
    // A format that is no counted text is filled all the same.
    EXPECT_EQ(TranslateCount("Stream %d", 1), L"Flux 1");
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

// The manuals name every item of the main menu in their language, show the
// status bar's volume as the player writes it and list every state it shows.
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
        for (const char* state : {"Connecting", "Playing", "Paused", "Stopped"}) {
            const std::wstring shown = manual.french ? FrenchTexts.at(state) : Wide(state);
            const std::wstring quoted = manual.french ? L"\u00ab " + shown + L" \u00bb" : L"\"" + shown + L"\"";
            EXPECT_NE(text.find(quoted), std::wstring::npos) << Utf8(manual.file) << ": " << Utf8(shown);
        }
    }
}

} // namespace
