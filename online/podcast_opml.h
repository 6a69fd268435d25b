#pragma once
// OPML subscription files: the document the export writes and the reader the
// import uses. No Win32; any thread.
#include <string>
#include <vector>

struct OpmlEntry {
    std::wstring title;    // may be empty: the importer asks the feed
    std::wstring feedUrl;
};

// Every <outline> element with an xmlUrl (or xmlurl) attribute, nested or
// not, in document order; the title from text, else title. The five XML
// entities are decoded in one pass.
std::vector<OpmlEntry> ParseOpmlText(const std::wstring& text);
// The same for a file: empty when it cannot be read, is empty or is larger
// than 10 MiB. The bytes are read as UTF-8.
std::vector<OpmlEntry> ParseOpmlFile(const std::wstring& path);

// The export document: UTF-8 with its byte order mark, LF line ends, one
// <outline type="rss" text=... xmlUrl=.../> per subscription in list order.
std::string OpmlDocument(const std::vector<OpmlEntry>& subscriptions);
// Writes OpmlDocument to `path`, replacing the file once the new one is whole
// (common/whole_file.h): a write that fails leaves an old file as it was.
enum class OpmlWriteResult { Written, CannotCreate, WriteFailed };
OpmlWriteResult WriteOpmlFile(const std::wstring& path, const std::vector<OpmlEntry>& subscriptions);
