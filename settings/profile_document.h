#pragma once
// The text of a profile file (an INI file) parsed once and held in memory,
// answering with the rules of the system's profile functions, so that the
// settings file reads the same here as through GetPrivateProfileStringW:
// - section and key names match without regard to case, trimmed of blanks;
// - the first section of a name is the only one searched, and the first key
//   of a name in it wins;
// - header names are trimmed of blanks inside the brackets, and the name
//   runs to the last ']' of the line;
// - a line without '=' is a key without a value (it reads as missing);
//   "=x" is a key with an empty name, which no list shows;
// - values are trimmed of blanks; one pair of matching quotes (' or ")
//   around a value is dropped when it is read.
// Lines nobody changes are written back as they were (comments, blank lines,
// spacing), so a file edited by hand keeps its look.
//
// No lock and no file access: settings/ini_file.cpp adds both.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// One key and its value, as a whole section is read or written.
struct IniEntry {
    std::wstring key;
    std::wstring value;
};

// A section's text left in the file when it was read: where it lies, in
// UTF-16 units from the start of the text (after the byte-order mark).
struct DeferredText {
    uint64_t offset = 0;
    size_t units = 0;
};

class ProfileDocument {
    struct Line {
        std::wstring name;   // key name, trimmed; the whole line for a line without '='
        std::wstring value;  // trimmed, when hasValue
        std::wstring text;   // the line as read, when it differs from name=value
        bool isKey = false;  // the profile functions see a key here
        bool hasValue = false;
        bool keepText = false;
    };
    using KeyIndex = std::unordered_map<std::wstring, size_t>;  // folded key name -> index of its first line

public:
    // Replaces the contents with the lines of text (ends CR, LF or CR LF).
    // Taken by value: a text moved in is kept rather than copied.
    void Parse(std::wstring text);
    // The whole document, lines ended by CR LF.
    std::wstring Serialize() const;
    bool Empty() const { return sections_.empty(); }

    // The stored value of the key (trimmed, quotes kept); null when the key is
    // missing or its line has no '='.
    const std::wstring* Find(const std::wstring& section, const std::wstring& key) const;

    // Each returns true when the document changed. Values are stored trimmed,
    // as they would read back from the file.
    bool Set(const std::wstring& section, const std::wstring& key, const std::wstring& value);
    bool DeleteKey(const std::wstring& section, const std::wstring& key);
    bool DeleteSection(const std::wstring& section);
    // The section's lines become the entries in order (a missing section is
    // added at the end; later sections of the same name go).
    bool WriteSection(const std::wstring& section, const std::vector<IniEntry>& entries);

    // Names of the sections in file order, each once; the lines before the
    // first header are no section.
    std::vector<std::wstring> SectionNames() const;
    // Keys with a value in file order, each once (its first line), comments
    // (names starting with ';') left out. Values as stored (quotes kept).
    std::vector<IniEntry> SectionEntries(const std::wstring& section) const;

    // A section that has not been taken apart yet can be taken apart away
    // from the document, on another thread and without the lock that guards
    // it (a long saved playlist is), and then put in place.
    class LooseSection {
    public:
        // As SectionEntries gives them.
        std::vector<IniEntry> Entries() const;

    private:
        friend class ProfileDocument;
        std::shared_ptr<const std::wstring> text;
        std::vector<Line> lines;
        std::unique_ptr<KeyIndex> firstKey;
    };
    // The text of the section as read while it has not been taken apart,
    // else null.
    std::shared_ptr<const std::wstring> UnparsedText(const std::wstring& section) const;
    // Any thread: the text alone is read.
    static LooseSection TakeApart(std::shared_ptr<const std::wstring> text);
    // Puts the lines in place when the section still holds the very text
    // they came from (nothing changed it since); false otherwise.
    bool Adopt(const std::wstring& section, LooseSection&& loose);

    // A section whose text is still in the file: the reader of the file
    // leaves a long one (a saved playlist) there and fills it in before
    // anything but the other sections' lookups touches the document. Until
    // then the section reads as empty. `headerOrdinal` counts the headers
    // from 0 in file order.
    void Defer(size_t headerOrdinal, DeferredText where);
    bool HasDeferred() const;
    // The first section of the name's text when it is still in the file, else null.
    std::shared_ptr<const DeferredText> Deferred(const std::wstring& section) const;
    std::vector<std::shared_ptr<const DeferredText>> AllDeferred() const;
    // Gives the section that still waits for `which` its text; false when
    // none does (the document was read again meanwhile).
    bool FillDeferred(const std::shared_ptr<const DeferredText>& which, std::wstring text);

private:
    struct Section {
        std::wstring name;
        bool hasHeader = true;    // false for the lines before the first header
        std::wstring headerText;  // the header line as read, when not "[name]"
        // The lines: until then, while unparsed holds the section's text as
        // read, taken apart by Lines() at its first use.
        mutable std::vector<Line> lines;
        mutable std::shared_ptr<const std::wstring> unparsed;
        std::shared_ptr<const DeferredText> deferred;  // the text is still in the file
        // Built when first asked.
        mutable std::unique_ptr<KeyIndex> firstKey;
    };

    Section* FindSection(const std::wstring& name);
    const Section* FindSection(const std::wstring& name) const;
    static std::vector<Line>& Lines(const Section& section);
    static std::vector<Line> ParseLines(const std::wstring& text);
    static std::unique_ptr<KeyIndex> IndexKeys(const std::vector<Line>& lines);
    static std::vector<IniEntry> EntriesOf(const std::vector<Line>& lines, const KeyIndex& firstKey);
    static const Line* FindLine(const Section& section, const std::wstring& key);
    static size_t FindLineIndex(const Section& section, const std::wstring& foldedKey);
    Section& AddSection(const std::wstring& name);
    void ReindexSections();

    std::vector<Section> sections_;
    // Folded section name -> index of its first section.
    std::unordered_map<std::wstring, size_t> firstSection_;
};

// The text GetPrivateProfileStringW leaves in a buffer of `width` characters
// (terminator included) for a stored value: quotes dropped as above, at most
// width - 1 characters. The system cuts first and drops the closing quote
// only when it is still inside the buffer, and this does the same.
inline constexpr size_t kProfileWholeValue = static_cast<size_t>(-1);
std::wstring ProfileValueText(const std::wstring& value, size_t width);

// The same for the fallback of a missing key: trailing spaces are dropped
// first (all but its first character), as the system does.
std::wstring ProfileFallbackText(const wchar_t* fallback, size_t width);

// The integer of a value text as GetPrivateProfileIntW reads it: leading
// blanks, a sign, then "0x", "0o" or "0b" for base 16, 8 or 2, then digits
// up to the first that does not belong; wraps around at 32 bits. False when
// no digit follows (the system then gives 0).
bool ParseProfileInteger(const std::wstring& text, int* value);

// Blanks of the profile functions: white space and the end-of-file mark 0x1A.
bool IsProfileBlank(wchar_t c);

// A name trimmed of blanks and folded to lower case, the form names match in.
std::wstring FoldProfileName(const std::wstring& name);
