// Parsing, lookups and edits of a profile file held in memory.
#include "settings/profile_document.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>

namespace {

// Stored names are trimmed when read; names asked for are trimmed first.
std::wstring LowerName(const std::wstring& name) {
    std::wstring out = name;
    bool ascii = true;
    for (wchar_t& c : out) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c + (L'a' - L'A'));
        } else if (c >= 0x80) {
            ascii = false;
        }
    }
    // Lowering A to Z is enough for a plain ASCII name, so the system call is left to names with
    // other characters. An empty name leaves here too, because LCMapStringEx rejects a source
    // length of 0.
    if (ascii || out.empty()) return out;
    std::wstring lowered(out.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, out.c_str(), static_cast<int>(out.size()),
                          lowered.data(), static_cast<int>(lowered.size()), nullptr, nullptr, 0);
    // When the mapping fails, the name with only its ASCII letters lowered still serves as the
    // key.
    if (n <= 0) return out;
    lowered.resize(static_cast<size_t>(n));
    return lowered;
}

// Text made only of blanks gives an empty string, as the second loop stops where the first one
// ended.
std::wstring Trimmed(const std::wstring& text) {
    size_t start = 0, end = text.size();
    while (start < end && IsProfileBlank(text[start])) ++start;
    while (end > start && IsProfileBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// A name or value as it would read back from the file: a line end or a zero
// inside would split or cut the line, so they become spaces.
std::wstring StorableText(const std::wstring& text) {
    std::wstring out = text;
    for (wchar_t& c : out) {
        if (c == L'\r' || c == L'\n' || c == L'\0') c = L' ';
    }
    // Trimming comes after the replacement, so a line end at either edge vanishes: "a\r\n" becomes
    // "a" followed by two spaces and is stored as "a".
    return Trimmed(out);
}

// The largest size_t, which can't be the index of a stored line.
constexpr size_t kNotFound = static_cast<size_t>(-1);

} // namespace

// Blank means the space, the characters from tab to carriage return (9 to 13), 0x1A, and from 0x80
// up whatever iswspace accepts in the current C locale. A zero character is not blank.
bool IsProfileBlank(wchar_t c) {
    if (c == L' ' || (c >= L'\t' && c <= L'\r') || c == 0x1A) return true;
    return c >= 0x80 && std::iswspace(c);
}

// The form in which names are compared and indexed. Code here calls LowerName alone where the name
// is already trimmed, so both ways must go on giving the same key.
std::wstring FoldProfileName(const std::wstring& name) { return LowerName(Trimmed(name)); }

// ---------------------------------------------------------------------------
// Reading and writing the text
// ---------------------------------------------------------------------------

namespace {

// Calls visit(start, end, next) for each line of the text (ended by CR, LF or
// CR LF): where it starts, where its text ends, where the next one starts.
template <typename Visit>
void ForEachLine(const std::wstring& text, Visit visit) {
    // "a\r\n\r\nb" has n = 6 and gives the visits (0, 1, 3), (3, 3, 5) and (5, 6, 7). A text that
    // ends with a line end gets no extra empty line after it.
    const size_t n = text.size();
    size_t pos = 0;
    while (pos < n) {
        size_t end = pos;
        while (end < n && text[end] != L'\r' && text[end] != L'\n') ++end;
        // For a last line without a line end this is n + 1, which ends the loop. A visitor that
        // keeps next as an offset must clamp it to n first.
        const size_t next = (end + 1 < n && text[end] == L'\r' && text[end + 1] == L'\n') ? end + 2 : end + 1;
        visit(pos, end, next);
        pos = next;
    }
}

} // namespace

// Replaces the whole document. One pass finds the headers and notes each body as a range of the
// text, then the bodies are handed to their sections unparsed, and last the name index is rebuilt.
void ProfileDocument::Parse(std::wstring text) {
    sections_.clear();
    firstSection_.clear();
    const size_t n = text.size();
    // Only the headers are found here. A section's lines are taken apart
    // when it is first used: until then it holds its text as read.
    struct Body {
        size_t section, start, end;
    };
    std::vector<Body> bodies;
    size_t bodyStart = 0;
    // Gives the range since the last header to the section added last, so it must run before the
    // next section is pushed. Text ahead of the first header gets a section without a header and
    // with an empty name. An empty range adds nothing, so a document that starts with a header has
    // no such leading section.
    auto endBody = [&](size_t bodyEnd) {
        if (bodyEnd <= bodyStart) return;
        if (sections_.empty()) {
            Section leading;
            leading.hasHeader = false;
            sections_.push_back(std::move(leading));
        }
        bodies.push_back({sections_.size() - 1, bodyStart, bodyEnd});
    };
    ForEachLine(text, [&](size_t pos, size_t end, size_t next) {
        const wchar_t* raw = text.data() + pos;
        const size_t rawLength = end - pos;
        size_t s = 0, e = rawLength;
        while (s < e && IsProfileBlank(raw[s])) ++s;
        if (s < e && raw[s] == L'[') {
            while (e > s && IsProfileBlank(raw[e - 1])) --e;
            // The name runs to the last ']' of the line.
            size_t close = e - 1;
            while (close > s && raw[close] != L']') --close;
            // A line such as "[abc" without a closing bracket is no header and stays in the body
            // of the section before it. "[a]b] x" is one, with the name "a]b".
            if (close > s) {
                endBody(pos);
                Section section;
                // The name inside the brackets is trimmed as well.
                size_t nameStart = s + 1, nameEnd = close;
                while (nameStart < nameEnd && IsProfileBlank(raw[nameStart])) ++nameStart;
                while (nameEnd > nameStart && IsProfileBlank(raw[nameEnd - 1])) --nameEnd;
                section.name.assign(raw + nameStart, nameEnd - nameStart);
                std::wstring line(raw, rawLength);
                // The line is kept only when it differs from the plain form: " [ A ]" has the name
                // "A" and must be written back with its spaces.
                if (line != L"[" + section.name + L"]") section.headerText = std::move(line);
                sections_.push_back(std::move(section));
                bodyStart = next < n ? next : n;
            }
        }
    });
    endBody(n);
    // The longest body (a saved playlist) keeps the text itself, cut to it,
    // rather than a copy: the others are copied out of it first.
    size_t longest = 0;
    // Of equally long bodies the first is taken. The strict comparison with the running longest
    // decides that.
    for (size_t i = 1; i < bodies.size(); ++i) {
        if (bodies[i].end - bodies[i].start > bodies[longest].end - bodies[longest].start) longest = i;
    }
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (i == longest) continue;
        sections_[bodies[i].section].unparsed =
            std::make_shared<const std::wstring>(text, bodies[i].start, bodies[i].end - bodies[i].start);
    }
    if (!bodies.empty()) {
        // The tail goes first: erasing the front shifts the text, and the end offset would no
        // longer fit.
        text.erase(bodies[longest].end);
        text.erase(0, bodies[longest].start);
        sections_[bodies[longest].section].unparsed = std::make_shared<const std::wstring>(std::move(text));
    }
    ReindexSections();
}

// Turns one body into lines, walking it twice so that the vector is allocated once at its final
// size. It uses nothing but the text passed in.
std::vector<ProfileDocument::Line> ProfileDocument::ParseLines(const std::wstring& text) {
    std::vector<Line> lines;
    size_t count = 0;
    ForEachLine(text, [&](size_t, size_t, size_t) { ++count; });
    lines.reserve(count);
    ForEachLine(text, [&](size_t pos, size_t end, size_t) {
        const wchar_t* raw = text.data() + pos;
        const size_t rawLength = end - pos;
        size_t s = 0, e = rawLength;
        while (s < e && IsProfileBlank(raw[s])) ++s;
        while (e > s && IsProfileBlank(raw[e - 1])) --e;
        Line line;
        bool canonical = false;
        // A blank line skips this block, so it stays no key and keeps its text, spaces included.
        // That is how the edits below recognize blank lines.
        if (s < e) {
            // The first '=' splits the line, so a value may contain more of them. In "  Volume =
            // 80 " s is 2, equals 9 and e 13: the name is the 6 characters from 2, the value the 2
            // characters from 11.
            size_t equals = s;
            while (equals < e && raw[equals] != L'=') ++equals;
            // Signed: a line that starts with '=' has no name and is no key.
            long long nameEnd;
            size_t valueStart = e;
            if (equals < e) {
                nameEnd = static_cast<long long>(equals) - 1;
                while (nameEnd > static_cast<long long>(s) && IsProfileBlank(raw[nameEnd])) --nameEnd;
                valueStart = equals + 1;
                while (valueStart < e && IsProfileBlank(raw[valueStart])) ++valueStart;
                line.hasValue = true;
            } else {
                // Without '=' the trimmed line is a name with no value, which Find later reports
                // as missing.
                nameEnd = static_cast<long long>(e) - 1;
            }
            // "=value" is a key with an empty name.
            line.isKey = true;
            if (nameEnd >= static_cast<long long>(s)) line.name.assign(raw + s, static_cast<size_t>(nameEnd) + 1 - s);
            if (line.hasValue) line.value.assign(raw + valueStart, e - valueStart);
            // True only for an exact "name=value" with no blanks around either part. Such a line
            // can be rebuilt from its two fields, so its text need not be stored.
            canonical = line.hasValue && s == 0 && e == rawLength &&
                        nameEnd + 1 == static_cast<long long>(equals) && valueStart == equals + 1;
        }
        // Only lines that would not come back the same keep their text.
        if (!canonical) {
            line.keepText = true;
            line.text.assign(raw, rawLength);
        }
        lines.push_back(std::move(line));
    });
    return lines;
}

// Gives a section's lines, taking its text apart on the first call. Lookups and Serialize come
// through here, so even const calls may change a section and need the same protection between
// threads as edits. A deferred section has no text yet and yields no lines.
std::vector<ProfileDocument::Line>& ProfileDocument::Lines(const Section& section) {
    if (section.unparsed) {
        section.lines = ParseLines(*section.unparsed);
        section.unparsed.reset();
    }
    return section.lines;
}

// Null when the section is missing, has an empty body, is deferred or has already been taken
// apart. The pointer returned also serves as the proof that Adopt asks for.
std::shared_ptr<const std::wstring> ProfileDocument::UnparsedText(const std::wstring& name) const {
    const Section* section = FindSection(name);
    return section ? section->unparsed : nullptr;
}

// Does the parsing and indexing of Lines and FindLineIndex outside a document, touching only its
// argument. A null text gives no lines and an empty index, and Adopt refuses such a result.
ProfileDocument::LooseSection ProfileDocument::TakeApart(std::shared_ptr<const std::wstring> text) {
    LooseSection loose;
    if (text) loose.lines = ParseLines(*text);
    loose.firstKey = IndexKeys(loose.lines);
    loose.text = std::move(text);
    return loose;
}

// Needs the index made by TakeApart, so call it before Adopt, which moves that index away on
// success.
std::vector<IniEntry> ProfileDocument::LooseSection::Entries() const { return EntriesOf(lines, *firstKey); }

// Puts lines prepared by TakeApart into the section they came from. On false nothing has been
// moved, and loose can still be used.
bool ProfileDocument::Adopt(const std::wstring& name, LooseSection&& loose) {
    Section* section = FindSection(name);
    // This compares the pointers, not the characters. If the section was read, edited or parsed
    // anew since UnparsedText, its pointer differs and the prepared lines are turned down. As
    // loose keeps its text alive, a new text can't turn up at the same address.
    if (!section || !loose.text || section->unparsed != loose.text) return false;
    section->lines = std::move(loose.lines);
    // The index holds positions in exactly these lines, so the two must move together.
    section->firstKey = std::move(loose.firstKey);
    section->unparsed.reset();
    return true;
}

// Marks a section as having its text elsewhere. The ordinal counts headers from 0 and passes over
// leading text: with leading text, [A] and [B], ordinal 1 is [B]. An ordinal past the last header
// changes nothing.
void ProfileDocument::Defer(size_t headerOrdinal, DeferredText where) {
    for (Section& section : sections_) {
        if (!section.hasHeader) continue;
        if (headerOrdinal-- == 0) {
            section.lines.clear();
            section.unparsed.reset();
            section.firstKey.reset();
            // Each call makes a new object, whose address is what FillDeferred recognizes the
            // section by, even if two hold equal contents.
            section.deferred = std::make_shared<const DeferredText>(where);
            return;
        }
    }
}

bool ProfileDocument::HasDeferred() const {
    for (const Section& section : sections_)
        if (section.deferred) return true;
    return false;
}

std::shared_ptr<const DeferredText> ProfileDocument::Deferred(const std::wstring& name) const {
    const Section* section = FindSection(name);
    return section ? section->deferred : nullptr;
}

std::vector<std::shared_ptr<const DeferredText>> ProfileDocument::AllDeferred() const {
    std::vector<std::shared_ptr<const DeferredText>> all;
    for (const Section& section : sections_)
        if (section.deferred) all.push_back(section.deferred);
    return all;
}

// Matches by pointer, so the section is still found after others were added or removed. False
// means that no section waits for this text, for instance because it was deleted or the document
// parsed anew.
bool ProfileDocument::FillDeferred(const std::shared_ptr<const DeferredText>& which, std::wstring text) {
    for (Section& section : sections_) {
        // A null pointer has to be refused, since it would equal the empty pointer of each section
        // that is not deferred.
        if (!which || section.deferred != which) continue;
        section.deferred.reset();
        // The text is only stored here; Lines takes it apart at first use.
        section.unparsed = std::make_shared<const std::wstring>(std::move(text));
        return true;
    }
    return false;
}

// Parses the sections not yet used, then writes them in order. Kept lines come back as read, apart
// from their line ends, which all become CR LF.
std::wstring ProfileDocument::Serialize() const {
    size_t size = 0;
    for (const Section& section : sections_) {
        // The 4 stands for the brackets and CR LF, the 3 below for '=' and CR LF. Name and header
        // text are both counted though one is written, so the sum is never too small.
        size += section.name.size() + section.headerText.size() + 4;
        for (const Line& line : Lines(section)) size += line.name.size() + line.value.size() + line.text.size() + 3;
    }
    std::wstring out;
    out.reserve(size);
    for (const Section& section : sections_) {
        if (section.hasHeader) {
            if (!section.headerText.empty()) {
                out += section.headerText;
            } else {
                out += L'[';
                out += section.name;
                out += L']';
            }
            out += L"\r\n";
        }
        for (const Line& line : Lines(section)) {
            if (line.keepText) {
                out += line.text;
            } else {
                out += line.name;
                if (line.hasValue) {
                    out += L'=';
                    out += line.value;
                }
            }
            out += L"\r\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

void ProfileDocument::ReindexSections() {
    firstSection_.clear();
    // emplace leaves an existing entry alone, so of several sections with one name the first is
    // found. Leading text is indexed under the empty name.
    for (size_t i = 0; i < sections_.size(); ++i) firstSection_.emplace(LowerName(sections_[i].name), i);
}

// The pointer goes into sections_, so it must not be used after sections are added or removed.
ProfileDocument::Section* ProfileDocument::FindSection(const std::wstring& name) {
    auto it = firstSection_.find(FoldProfileName(name));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

const ProfileDocument::Section* ProfileDocument::FindSection(const std::wstring& name) const {
    auto it = firstSection_.find(FoldProfileName(name));
    return it == firstSection_.end() ? nullptr : &sections_[it->second];
}

std::unique_ptr<ProfileDocument::KeyIndex> ProfileDocument::IndexKeys(const std::vector<Line>& lines) {
    auto index = std::make_unique<KeyIndex>();
    index->reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        // The first line of a name wins here too, even one without a value: after a line "A", a
        // later "A=1" stays hidden.
        if (lines[i].isKey) index->emplace(LowerName(lines[i].name), i);
    }
    return index;
}

// Expects a key already folded. It builds the index when there is none, so after a call firstKey
// is set, which Set relies on.
size_t ProfileDocument::FindLineIndex(const Section& section, const std::wstring& foldedKey) {
    if (!section.firstKey) section.firstKey = IndexKeys(Lines(section));
    auto it = section.firstKey->find(foldedKey);
    return it == section.firstKey->end() ? kNotFound : it->second;
}

const ProfileDocument::Line* ProfileDocument::FindLine(const Section& section, const std::wstring& key) {
    size_t index = FindLineIndex(section, FoldProfileName(key));
    return index == kNotFound ? nullptr : &Lines(section)[index];
}

const std::wstring* ProfileDocument::Find(const std::wstring& section, const std::wstring& key) const {
    const Section* found = FindSection(section);
    if (!found) return nullptr;
    const Line* line = FindLine(*found, key);
    // Null covers a missing section, a missing key and a name without '='; "A=" gives a pointer to
    // an empty string. The pointer lasts only until the section's lines change.
    return (line && line->hasValue) ? &line->value : nullptr;
}

std::vector<std::wstring> ProfileDocument::SectionNames() const {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < sections_.size(); ++i) {
        const Section& section = sections_[i];
        if (!section.hasHeader || section.name.empty()) continue;
        // Of repeated names only the section that lookups reach is listed, so each name appears
        // once.
        auto it = firstSection_.find(LowerName(section.name));
        if (it != firstSection_.end() && it->second == i) names.push_back(section.name);
    }
    return names;
}

// Lists the entries in file order, with the names spelled as in the file. Each is the one Find
// would return for its name.
std::vector<IniEntry> ProfileDocument::EntriesOf(const std::vector<Line>& lines, const KeyIndex& firstKey) {
    std::vector<IniEntry> entries;
    entries.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        // A line such as ";x=1" was parsed as a key named ";x", so comments are left out here.
        if (!line.isKey || !line.hasValue || line.name.empty() || line.name[0] == L';') continue;
        auto first = firstKey.find(LowerName(line.name));
        if (first == firstKey.end() || first->second != i) continue;
        entries.push_back({line.name, line.value});
    }
    return entries;
}

std::vector<IniEntry> ProfileDocument::SectionEntries(const std::wstring& name) const {
    const Section* section = FindSection(name);
    if (!section) return {};
    if (!section->firstKey) section->firstKey = IndexKeys(Lines(*section));
    return EntriesOf(Lines(*section), *section->firstKey);
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------

ProfileDocument::Section& ProfileDocument::AddSection(const std::wstring& name) {
    // A blank line before the new header, as a person would write it.
    if (!sections_.empty()) {
        std::vector<Line>& last = Lines(sections_.back());
        // A line of spaces keeps its text and does not count as blank here, so a truly empty one
        // is added after it.
        bool endsBlank = !last.empty() && !last.back().isKey && last.back().keepText && last.back().text.empty();
        // An empty leading section gets no blank line, so the file would not start with one.
        if (!endsBlank && (!last.empty() || sections_.back().hasHeader)) {
            Line blank;
            blank.keepText = true;
            last.push_back(std::move(blank));
        }
    }
    Section section;
    section.name = name;
    sections_.push_back(std::move(section));
    // Safe from clashes because callers add a section only after FindSection found none; emplace
    // would otherwise keep pointing at the older one.
    firstSection_.emplace(LowerName(name), sections_.size() - 1);
    return sections_.back();
}

// Returns whether the document changed. A missing section is created, and an existing key keeps
// its place and the spelling of its name.
bool ProfileDocument::Set(const std::wstring& sectionName, const std::wstring& keyName, const std::wstring& value) {
    std::wstring sectionText = StorableText(sectionName);
    std::wstring keyText = StorableText(keyName);
    std::wstring valueText = StorableText(value);
    if (keyText.empty()) return false;
    Section* section = FindSection(sectionText);
    if (!section) section = &AddSection(sectionText);
    size_t index = FindLineIndex(*section, LowerName(keyText));
    if (index != kNotFound) {
        Line& line = Lines(*section)[index];
        // An equal value leaves the line as it was, so its own spacing survives too.
        if (line.hasValue && line.value == valueText) return false;
        line.value = std::move(valueText);
        line.hasValue = true;
        // The kept text still shows the old value, and Serialize would write it instead of the new
        // one.
        line.keepText = false;
        line.text.clear();
        return true;
    }
    // After the last line that is not blank, so the blank line before the
    // next header stays there.
    std::vector<Line>& lines = Lines(*section);
    // With the lines "a=1" and "", at ends as 1 and the new key goes between them.
    size_t at = lines.size();
    while (at > 0) {
        const Line& before = lines[at - 1];
        if (before.isKey || !before.keepText || !before.text.empty()) break;
        --at;
    }
    Line line;
    line.isKey = true;
    line.hasValue = true;
    line.name = std::move(keyText);
    line.value = std::move(valueText);
    // Folded before the insert, which moves the name out of line.
    std::wstring folded = LowerName(line.name);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    // A key at the very end adds one entry to the index. Otherwise the index is dropped, and
    // FindLineIndex builds it again at the next lookup.
    if (at + 1 == lines.size()) {
        section->firstKey->emplace(std::move(folded), at);
    } else {
        section->firstKey.reset();
    }
    return true;
}

bool ProfileDocument::DeleteKey(const std::wstring& sectionName, const std::wstring& keyName) {
    Section* section = FindSection(sectionName);
    if (!section) return false;
    std::wstring folded = FoldProfileName(keyName);
    // This test must precede the loop below, which moves the lines out of the section.
    if (FindLineIndex(*section, folded) == kNotFound) return false;
    std::vector<Line> kept;
    std::vector<Line>& lines = Lines(*section);
    kept.reserve(lines.size());
    for (Line& line : lines) {
        // Repeats of the key go as well, or the next one would come into view in place of the
        // deleted one.
        if (line.isKey && LowerName(line.name) == folded) continue;
        kept.push_back(std::move(line));
    }
    lines = std::move(kept);
    section->firstKey.reset();
    return true;
}

// Removes each section of that name, so no later one takes its place. An empty name also matches
// the leading text.
bool ProfileDocument::DeleteSection(const std::wstring& sectionName) {
    std::wstring folded = FoldProfileName(sectionName);
    if (firstSection_.find(folded) == firstSection_.end()) return false;
    std::vector<Section> kept;
    kept.reserve(sections_.size());
    for (Section& section : sections_) {
        if (LowerName(section.name) == folded) continue;
        kept.push_back(std::move(section));
    }
    sections_ = std::move(kept);
    // The index holds positions in sections_, which have shifted.
    ReindexSections();
    return true;
}

// Makes the section hold exactly these entries, in this order; its comments and other lines go.
// Returns false when it already read and looked that way, so nothing needs saving.
bool ProfileDocument::WriteSection(const std::wstring& sectionName, const std::vector<IniEntry>& entries) {
    std::wstring sectionText = StorableText(sectionName);
    std::vector<Line> lines;
    lines.reserve(entries.size() + 1);
    for (const IniEntry& entry : entries) {
        Line line;
        line.name = StorableText(entry.key);
        if (line.name.empty()) continue;
        line.value = StorableText(entry.value);
        line.isKey = true;
        line.hasValue = true;
        lines.push_back(std::move(line));
    }

    std::wstring folded = LowerName(sectionText);
    bool changed = false;
    // Later sections of the name would come into view once the first is
    // rewritten: they go, so the section reads exactly as written.
    auto first = firstSection_.find(folded);
    if (first != firstSection_.end()) {
        const size_t keep = first->second;
        for (size_t i = keep + 1; i < sections_.size() && !changed; ++i) {
            // changed stops the search at the first repeat, and further down it also skips the
            // comparison with the old lines.
            changed = LowerName(sections_[i].name) == folded;
        }
        if (changed) {
            std::vector<Section> kept;
            kept.reserve(sections_.size());
            for (size_t i = 0; i < sections_.size(); ++i) {
                if (i != keep && LowerName(sections_[i].name) == folded) continue;
                kept.push_back(std::move(sections_[i]));
            }
            sections_ = std::move(kept);
            ReindexSections();
        }
    }
    Section* section = FindSection(sectionText);
    if (!section) {
        section = &AddSection(sectionText);
        changed = true;
    }

    // Taken only now, since removing repeats or adding the section moves the sections in memory.
    std::vector<Line>& old = Lines(*section);
    size_t oldEnd = old.size();
    while (oldEnd > 0 && !old[oldEnd - 1].isKey && old[oldEnd - 1].keepText && old[oldEnd - 1].text.empty())
        --oldEnd;
    bool trailingBlank = oldEnd < old.size();
    if (!changed && oldEnd == lines.size()) {
        bool same = true;
        for (size_t i = 0; i < lines.size() && same; ++i) {
            // A line with kept text counts as different even if name and value agree, so odd
            // spacing is brought to the plain form.
            same = old[i].isKey && old[i].hasValue && !old[i].keepText && old[i].name == lines[i].name &&
                   old[i].value == lines[i].value;
        }
        if (same) return false;
    }
    // However many blank lines stood at the end, one is put back, so the next header stays set
    // apart.
    if (trailingBlank) {
        Line blank;
        blank.keepText = true;
        lines.push_back(std::move(blank));
    }
    old = std::move(lines);
    section->firstKey.reset();
    return true;
}

// ---------------------------------------------------------------------------
// Value rules
// ---------------------------------------------------------------------------

std::wstring ProfileValueText(const std::wstring& value, size_t width) {
    // width counts a closing zero as a C buffer would, so at most width - 1 characters come back.
    if (width == 0) return std::wstring();
    size_t start = 0;
    bool quoted = false;
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() > 1 && (value[0] == L'\'' || value[0] == L'"') && value.back() == value[0]) {
        quoted = true;
        start = 1;
    }
    size_t rest = value.size() - start;
    // The closing quote is still part of rest. For 'abc' in its quotes rest is 4: width 10 copies
    // abc and the quote, which is then dropped, while width 3 copies ab and drops nothing.
    std::wstring out = value.substr(start, rest < width - 1 ? rest : width - 1);
    // Two quotes with nothing between them and width 1 reach this with out empty, where pop_back
    // is not allowed.
    if (quoted && width >= rest && !out.empty()) out.pop_back();
    return out;
}

std::wstring ProfileFallbackText(const wchar_t* fallback, size_t width) {
    std::wstring text = fallback ? fallback : L"";
    // Only spaces are cut, and the first character always stays: "ab  " gives "ab", but a fallback
    // of three spaces gives one.
    size_t end = text.size();
    while (end > 1 && text[end - 1] == L' ') --end;
    text.resize(end);
    return ProfileValueText(text, width);
}

// Reads a number from the start of the text and ignores what follows, so "10abc" gives 10. *value
// is written in each case, with 0 when there are no digits; the result tells the two apart.
bool ParseProfileInteger(const std::wstring& text, int* value) {
    size_t i = 0, n = text.size();
    while (i < n && text[i] <= L' ') ++i;
    bool minus = false;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) {
        minus = text[i] == L'-';
        ++i;
    }
    unsigned base = 10;
    // Only lower-case prefixes after a zero count: "0x1F" gives 1 * 16 + 15 = 31. "0x" alone has
    // no digits left and returns false.
    if (n - i >= 2 && text[i] == L'0') {
        if (text[i + 1] == L'x') base = 16;
        if (text[i + 1] == L'o') base = 8;
        if (text[i + 1] == L'b') base = 2;
        if (base != 10) i += 2;
    }
    uint32_t total = 0;
    bool digits = false;
    for (; i < n; ++i) {
        wchar_t c = text[i];
        unsigned digit;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (c >= L'A' && c <= L'Z') {
            digit = static_cast<unsigned>(c - L'A') + 10;
        } else if (c >= L'a' && c <= L'z') {
            digit = static_cast<unsigned>(c - L'a') + 10;
        } else {
            break;
        }
        if (digit >= base) break;
        // Unsigned arithmetic wraps on overflow instead of being undefined: "4294967295" ends as
        // -1 and "4294967296" as 0.
        total = total * base + digit;
        digits = true;
    }
    // Negated while still unsigned, so "-2147483648" reaches the smallest int without a signed
    // overflow.
    if (minus) total = 0u - total;
    *value = static_cast<int>(total);
    return digits;
}
