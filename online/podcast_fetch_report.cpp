// The report of a failed feed request, shown in the text dialog in the
// interface's language. Its figures stay as they came.
#include "online/podcast_feed.h"

#include "common/text_conversion.h"
#include "settings/localization.h"

std::wstring FormatFetchReport(const std::wstring& feedUrl, const FetchReport& report) {
    // The request's own failure texts are English keys; a system text is
    // in the system's language and not a key, so it stays as it is.
    const std::wstring error = TranslateText(WideToUtf8(report.errorText));
    std::wstring text = TranslateText("Feed URL:");
    text += L"\r\n" + feedUrl + L"\r\n\r\n";
    text += TranslateText("HTTP status: ");
    text += report.httpStatus ? std::to_wstring(report.httpStatus) : std::wstring(TranslateText("(not reached)"));
    text += L"\r\n";
    if (report.networkError != 0) {
        text += TranslateText("Network error: ") + std::to_wstring(report.networkError);
        if (!error.empty()) text += L" - " + error;
        text += L"\r\n";
    } else if (!error.empty()) {
        text += TranslateText("Error: ") + error + L"\r\n";
    }
    text += TranslateText("Bytes received: ") + std::to_wstring(report.bytesReceived) + L"\r\n";
    text += TranslateText("<item> tags in XML: ") + std::to_wstring(report.itemTagCount) + L"\r\n";
    text += TranslateText("Episodes extracted (had audio URL + title): ") + std::to_wstring(report.episodesExtracted) +
            L"\r\n";
    if (!report.preview.empty()) {
        text += L"\r\n";
        text += TranslateText("Response preview (first 400 chars):");
        text += L"\r\n" + report.preview;
    }
    return text;
}
