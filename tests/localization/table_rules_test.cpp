// Rules every French text obeys, checked over the whole table: callers format
// the looked-up text with the English key's arguments, menus and dialogs keep
// a mnemonic and their accelerator keys, and translating twice is harmless.
#include "tests/localization/translation_fixture.h"

#include "resources/address_texts.h"
#include "settings/plural_rules.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace {

using FrenchRules = TranslationTest;

// Contains "%d" and "%m", which would read as a conversion and a stray sign, and its English value
// is not the key itself. The identity check and the format check both skip it for these reasons.
const char kTemplateHint[] = "(Uses strftime format: %Y=year, %m=month, %d=day, %H=hour, %M=min, %S=sec)";

// True for keys such as "BTN_YES" made only of A-Z and underscores. "OK" and "MIDI" qualify too,
// so the identity check passes over them as well. One space, digit or lowercase letter makes a key
// an ordinary text.
bool IsSymbolicKey(const std::string& key) {
    for (char c : key)
        if (!(c == '_' || (c >= 'A' && c <= 'Z'))) return false;
    return !key.empty();
}

// The English text a French text translates: the key, or the English value
// for the keys whose English value differs from them.
std::wstring EnglishOf(const std::string& key) { return EnglishTexts.at(key); }

// Explicit ranges keep the answer independent of the C locale. The last range holds the accented
// Latin letters, so a mnemonic on "é" is accepted; the multiplication and division signs lie
// inside that range and are excluded.
bool IsLetterOrDigit(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
           (c >= 0x00C0 && c <= 0x017F && c != 0x00D7 && c != 0x00F7);
}

// Positions of mnemonic markers ("&" not doubled).
std::vector<size_t> Mnemonics(const std::wstring& text) {
    std::vector<size_t> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'&') continue;
        // Skipping both halves of "&&" matters for runs: in "&&&B" the first two are a literal
        // ampersand and only index 2 is a marker. A lone "&" at the very end still counts, and the
        // letter check then rejects it.
        if (i + 1 < text.size() && text[i + 1] == L'&') { ++i; continue; }
        found.push_back(i);
    }
    return found;
}

// printf pieces that consume arguments or print "%": the conversions this
// program's formats use. `stray` counts "%" signs that start none of them.
struct FormatPieces {
    // Kept in text order and with "%%" included, so comparing two vectors checks the number, kind
    // and order of the conversions at once.
    std::vector<std::wstring> pieces;
    int stray = 0;
};

// Scans each "%" through flags, width, precision and length to a conversion letter. "%.1f MB
// (%d%%)" gives "%.1f", "%d", "%%" and no stray. A space is not accepted as a flag, so the "% d"
// in "50 % de" counts as stray rather than as a conversion.
FormatPieces ReadFormat(const std::wstring& text) {
    FormatPieces out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'%') continue;
        size_t j = i + 1;
        if (j < text.size() && text[j] == L'%') {
            out.pieces.push_back(L"%%");
            // Moves onto the second "%", which the loop then steps past; otherwise "%%d" would
            // also yield a "%d".
            i = j;
            continue;
        }
        while (j < text.size() && wcschr(L"-+#0", text[j])) ++j;
        while (j < text.size() && iswdigit(text[j])) ++j;
        if (j < text.size() && text[j] == L'.') {
            ++j;
            while (j < text.size() && iswdigit(text[j])) ++j;
        }
        while (j < text.size() && wcschr(L"lhz", text[j])) ++j;
        if (j < text.size() && wcschr(L"dicsfuxX", text[j])) {
            out.pieces.push_back(text.substr(i, j - i + 1));
            i = j;
        } else {
            // The index stays on the "%", so scanning resumes at the next character and a real
            // conversion right after a stray sign is still found.
            ++out.stray;
        }
    }
    return out;
}

// "%%" consumes no argument, so a text whose only piece is "%%" has no conversion.
bool HasConversion(const std::wstring& text) {
    for (const std::wstring& piece : ReadFormat(text).pieces)
        if (piece != L"%%") return true;
    return false;
}

// Blanks here are spaces and line feeds, not tabs. For a text of nothing but blanks the search
// returns npos, and substr then gives the whole text, as TrailingBlanks does.
std::wstring LeadingBlanks(const std::wstring& t) { return t.substr(0, t.find_first_not_of(L" \n")); }
std::wstring TrailingBlanks(const std::wstring& t) {
    size_t last = t.find_last_not_of(L" \n");
    return last == std::wstring::npos ? t : t.substr(last + 1);
}
bool EndsWith(const std::wstring& t, const std::wstring& end) {
    // The size test must come first: the subtraction is unsigned and would wrap for a text shorter
    // than the ending.
    return t.size() >= end.size() && t.compare(t.size() - end.size(), end.size(), end) == 0;
}

// Names outside the table come back unchanged, which is how "Ctrl", "F5" or "V" pass through
// FrenchAccelerator.
std::wstring FrenchKeyName(const std::wstring& name) {
    static const std::pair<const wchar_t*, const wchar_t*> names[] = {
        {L"Space", L"Espace"}, {L"Left", L"Gauche"}, {L"Right", L"Droite"}, {L"Up", L"Haut"}, {L"Down", L"Bas"}};
    for (const auto& [english, french] : names)
        if (name == english) return french;
    return name;
}

// "Ctrl+Shift+Left" -> "Ctrl+Shift+Gauche"; modifiers, letters and F keys stay.
std::wstring FrenchAccelerator(const std::wstring& accelerator) {
    std::wstring out, part;
    for (wchar_t c : accelerator) {
        // A "+" separates only when a name precedes it. In "Ctrl++" the first ends "Ctrl" and the
        // second becomes the key itself, so the result is again "Ctrl++".
        if (c == L'+' && !part.empty()) {
            out += FrenchKeyName(part) + L"+";
            part.clear();
        } else {
            part += c;
        }
    }
    return out + FrenchKeyName(part);
}

size_t Count(const std::wstring& t, wchar_t c) { return std::count(t.begin(), t.end(), c); }

TEST_F(FrenchRules, EnglishValuesAreTheirKeysExceptNamesAndTheTemplateHint) {
    for (const auto& [key, english] : EnglishTexts) {
        if (IsSymbolicKey(key) || key == kTemplateHint) continue;
        EXPECT_EQ(english, Wide(key)) << key;
    }
}

TEST_F(FrenchRules, MnemonicMarkerOnALetterWhereverTheEnglishHasOne) {
    for (const auto& [key, french] : FrenchTexts) {
        // EnglishOf uses at(), so a French key absent from the English table throws and fails the
        // test. Only the number of markers must agree; their letters may differ, as in
        // "Co&nvolution Reverb" and "&Réverbération conv.".
        const size_t english = Mnemonics(EnglishOf(key)).size();
        const std::vector<size_t> markers = Mnemonics(french);
        ASSERT_EQ(markers.size(), english) << key << " -> " << Utf8(french);
        for (size_t at : markers)
            EXPECT_TRUE(at + 1 < french.size() && IsLetterOrDigit(french[at + 1])) << Utf8(french);
    }
}

TEST_F(FrenchRules, AcceleratorTextStaysWithFrenchKeyNames) {
    for (const auto& [key, french] : FrenchTexts) {
        const std::wstring english = EnglishOf(key);
        // Has to stop the test on a mismatch: without a tab in the French, find would give npos,
        // npos + 1 wraps to 0, and the comparison below would take the whole text for the
        // accelerator.
        ASSERT_EQ(Count(french, L'\t'), Count(english, L'\t')) << key;
        const size_t tab = english.find(L'\t');
        if (tab == std::wstring::npos) continue;
        EXPECT_EQ(french.substr(french.find(L'\t') + 1), FrenchAccelerator(english.substr(tab + 1))) << key;
    }
}

TEST_F(FrenchRules, FormatsKeepTheConversionsOfTheirKey) {
    int formats = 0;
    for (const auto& [key, french] : FrenchTexts) {
        if (key == kTemplateHint) continue;  // a strftime-style label, never formatted
        const std::wstring english = EnglishOf(key);
        if (!HasConversion(english)) {
            EXPECT_FALSE(HasConversion(french)) << "conversion added to " << key;
            continue;
        }
        ++formats;
        // Arguments are passed by position, so the French must keep the order of the conversions
        // as well as their types; swapping a "%s" and a "%d" would misread the arguments.
        const FormatPieces expected = ReadFormat(english), actual = ReadFormat(french);
        EXPECT_EQ(actual.pieces, expected.pieces) << key << " -> " << Utf8(french);
        EXPECT_EQ(actual.stray, 0) << "lone % in " << Utf8(french);
    }
    EXPECT_GE(formats, 20);  // guards the reader itself: the table has this many formats
}

// Every form of a counted text, in both languages, keeps the conversions of
// its key and its blanks at both ends; the English, with its other forms, is
// the key itself.
TEST_F(FrenchRules, EveryFormOfACountedTextKeepsTheConversionsOfItsKey) {
    // Guards against an empty or nearly empty table, over which the loop below would pass without
    // checking anything.
    ASSERT_GT(CountedTexts.size(), 20u);
    for (const auto& [key, patterns] : CountedTexts) {
        const std::wstring english = Wide(key);
        // With no amounts given, each missing count is taken as 0.
        EXPECT_EQ(ChoosePluralForms(patterns.english, {}, OtherPluralForm), english) << key;
        for (const std::wstring* pattern : {&patterns.english, &patterns.french}) {
            if (pattern->empty()) continue;
            // One amount for the singular and one for the plural in each position: the four pairs
            // reach every combination of forms for up to two counts. The English rule serves the
            // French patterns too, since here it only has to select each form in turn.
            for (double first : {1.0, 5.0})
                for (double second : {1.0, 5.0}) {
                    const std::wstring form = ChoosePluralForms(*pattern, {first, second}, EnglishPluralForm);
                    EXPECT_EQ(ReadFormat(form).pieces, ReadFormat(english).pieces) << key << " -> " << Utf8(form);
                    // ChoosePluralForms leaves an unclosed choice, or one without "|", as written,
                    // so a leftover brace or bar reveals a malformed pattern. Counted texts
                    // therefore cannot show these characters literally.
                    EXPECT_EQ(form.find_first_of(L"{|}"), std::wstring::npos) << key << " -> " << Utf8(form);
                    EXPECT_EQ(LeadingBlanks(form), LeadingBlanks(english)) << key;
                    EXPECT_EQ(TrailingBlanks(form), TrailingBlanks(english)) << key;
                }
        }
    }
}

TEST_F(FrenchRules, SpacesLineFeedsAndFrenchColons) {
    for (const auto& [key, french] : FrenchTexts) {
        const std::wstring english = EnglishOf(key);
        // Blanks at the ends matter where a text is joined to another, as "Switched to " is
        // written to be; losing one would run the words together.
        EXPECT_EQ(LeadingBlanks(french), LeadingBlanks(english)) << key;
        EXPECT_EQ(Count(french, L'\n'), Count(english, L'\n')) << key;
        if (EndsWith(english, L": ")) {
            EXPECT_TRUE(EndsWith(french, L" : ")) << key;
        } else if (EndsWith(english, L":")) {
            EXPECT_TRUE(EndsWith(french, L" :")) << key;
        } else {
            EXPECT_EQ(TrailingBlanks(french), TrailingBlanks(english)) << key;
        }
    }
}

// French puts a space before : ; ! ? (the plain space, as the texts the
// program shows elsewhere do); a colon inside "mm:ss" or "http://" is no
// punctuation and is left alone.
TEST_F(FrenchRules, SpaceBeforeDoublePunctuation) {
    for (const auto& [key, french] : FrenchTexts) {
        for (size_t i = 0; i < french.size(); ++i) {
            if (!wcschr(L":;!?", french[i])) continue;
            // Only a mark at the end of the text or before a blank is checked, so "?)" is ignored.
            // In a final "?!" the "?" is skipped but the "!" is checked and fails, because no
            // space stands directly before it.
            const bool ends = i + 1 == french.size() || french[i + 1] == L' ' || french[i + 1] == L'\n';
            if (ends) {
                EXPECT_TRUE(i > 0 && french[i - 1] == L' ') << Utf8(french);
            }
        }
    }
}

// A French text that is no key comes back through the fall-back to the key. One that is also a
// key, such as "SoundTouch", passes if its text is the same in the language tried. Both languages
// are tried because each consults its own table first.
TEST_F(FrenchRules, NoFrenchTextIsAKeyOfAnotherTextSoTranslatingTwiceIsHarmless) {
    for (const char* language : {"en", "fr"}) {
        SetCurrentLanguage(language);
        for (const auto& [key, french] : FrenchTexts)
            EXPECT_EQ(std::wstring(TranslateText(Utf8(french))), french) << language << ": " << key;
    }
}

// Wordings the rest of the program and its documentation rely on.
TEST_F(FrenchRules, FixedWordings) {
    struct Case { const char* key; const wchar_t* french; };
    const Case cases[] = {
        {"Playback", L"Lecture"}, {"Recording", L"Enregistrement"}, {"Downloads", L"Téléchargements"},
        {"Speech", L"Voix"}, {"Movement", L"Déplacement"}, {"Global Hotkeys", L"Raccourcis globaux"},
        {"Effects", L"Effets"}, {"Advanced", L"Avancé"}, {"YouTube", L"YouTube"},
        {"SoundTouch", L"SoundTouch"}, {"Speedy", L"Speedy"}, {"Signalsmith", L"Signalsmith"}, {"MIDI", L"MIDI"},
        {"OK", L"OK"}, {"Cancel", L"Annuler"}, {"Close", L"Fermer"}, {"Error", L"Erreur"},
        {"Language change will fully apply after restart.",
         L"Le changement de langue sera pleinement appliqué après redémarrage."},
        {"Switched to ", L"Basculé vers "}, {"Nothing playing", L"Aucune lecture en cours"},
        {"Downloading", L"Téléchargement"}, {"Current file", L"Fichier actuel"},
        {"Duration: %d hours, %d minutes, %d seconds", L"Durée : %d heures, %d minutes, %d secondes"},
        {"MP3 encoding failed.\nFalling back to WAV format.", L"L'encodage MP3 a échoué.\nRetour au format WAV."},
        {"Imported %d feeds, %d skipped", L"%d flux importés, %d ignorés"},
        {"libmpv (for video / fallback): ", L"libmpv (vidéo / repli) : "},
        {"Co&nvolution Reverb", L"&Réverbération conv."}, {"See&k window:", L"F. re&cherche :"},
        {"&Overlap:", L"Rec&ouvr. :"}, {"Assign Global Hotkey", L"Affecter un raccourci global"},
        {"Unsubscribe from \"", L"Se désabonner de \""},
        {"BTN_CANCEL", L"Annuler"}, {"BTN_BROWSE", L"Parcourir..."}, {"LANG_ENGLISH", L"Anglais"},
    };
    for (const Case& c : cases) {
        // Reports the missing key by name; at() on the next line would only throw.
        ASSERT_TRUE(FrenchTexts.count(c.key)) << c.key;
        EXPECT_EQ(FrenchTexts.at(c.key), c.french) << c.key;
    }
    // The three address texts share their address between the languages.
    struct Address { const char* english; const wchar_t* frenchOpening; const char* englishOpening; };
    const Address addresses[] = {
        {TEXT_API_KEY_HINT, L"Obtenez une clé d'API sur : ", "Get an API key from: "},
        {TEXT_STATION_ADDRESS_EXAMPLE, L"(ex. ", "(e.g., "},
        {TEXT_FEED_ADDRESS_EXAMPLE, L"(URL de flux RSS, ex. ", "(RSS feed URL, e.g., "},
    };
    for (const Address& a : addresses) {
        ASSERT_TRUE(FrenchTexts.count(a.english)) << a.english;
        // Cuts the English opening off by length, leaving the address and whatever follows it,
        // which the French must repeat exactly. The byte length equals the number of wide
        // characters because the openings are plain ASCII. The opening's wording is not compared,
        // so keep it in step with the key.
        const std::wstring rest = Wide(a.english).substr(std::string(a.englishOpening).size());
        EXPECT_EQ(FrenchTexts.at(a.english), a.frenchOpening + rest);
    }
}

}  // namespace
