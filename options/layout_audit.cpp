// The dialog layout audit: the Options dialog built hidden, every tab's
// controls shown at once, each caption measured against its control;
// reported in a box and in "layout_audit.txt" next to the program. UI thread.
#include "options/layout_audit.h"

#include <commctrl.h>

#include "app/program/main_window.h"
#include "common/program_folder.h"
#include "options/options_dialog.h"
#include "settings/localization.h"
#include "resources/options_dialog_ids.h"

namespace {

// What MeasureCaptions passes through EnumChildWindows to each call of AuditChildProc. Both
// pointers are borrowed: the device context has the dialog's font selected, and the list belongs
// to MeasureCaptions.
struct AuditContext {
    HDC dc = nullptr;
    std::vector<AuditEntry>* entries = nullptr;
};

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

std::wstring TextOf(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    // One character more for the terminating null that GetWindowTextW writes. The text is then cut
    // to the count really read, as the length asked for beforehand may be larger.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int read = GetWindowTextW(window, &text[0], length + 1);
    text.resize(read > 0 ? static_cast<size_t>(read) : 0);
    return text;
}

// Returns TRUE on every path, also for skipped controls, since FALSE would end the enumeration.
BOOL CALLBACK AuditChildProc(HWND child, LPARAM lParam) {
    auto* context = reinterpret_cast<AuditContext*>(lParam);
    std::wstring className = ClassOf(child);
    if (!IsMeasuredClass(className)) return TRUE;
    std::wstring text = TextOf(child);
    if (text.empty()) return TRUE;
    // The width is taken from the caption as drawn, while the entry reports the text as the
    // control holds it.
    std::wstring drawn = DrawnCaption(text);
    RECT rect = {};
    GetWindowRect(child, &rect);
    SIZE extent = {};
    GetTextExtentPoint32W(context->dc, drawn.c_str(), static_cast<int>(drawn.size()), &extent);
    AuditEntry entry;
    entry.controlId = GetDlgCtrlID(child);
    entry.text = text;
    entry.className = className;
    // The rectangle is in screen coordinates, but only the difference matters.
    entry.availableWidth = rect.right - rect.left;
    entry.neededWidth = extent.cx + AuditMargin(className, static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE)));
    // An exact fit is not reported. With 115 pixels of text, a margin of 8 and a control 120 wide,
    // 123 exceeds 120 and the entry is added.
    if (entry.neededWidth > entry.availableWidth) context->entries->push_back(entry);
    return TRUE;
}

void ShowBox(const std::wstring& text, UINT icon) {
    std::wstring caption = TranslateText("Layout audit");
    MessageBoxW(MainWindow, text.c_str(), caption.c_str(), icon);
}

} // namespace

std::vector<AuditEntry> MeasureCaptions(HWND dialog) {
    std::vector<AuditEntry> entries;
    HDC dc = GetDC(dialog);
    if (!dc) return entries;
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    // Text extents depend on the selected font, so the dialog's own has to be in place before
    // measuring. A dialog that reports none is measured with the context's default font.
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    AuditContext context;
    context.dc = dc;
    context.entries = &entries;
    // The enumeration finishes before the call returns, so pointing it at local variables is fine.
    // It reaches hidden and nested child windows too.
    EnumChildWindows(dialog, AuditChildProc, reinterpret_cast<LPARAM>(&context));
    // The font belongs to the dialog, so the earlier one goes back in before the context is
    // released.
    if (previous) SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    return entries;
}

std::wstring LayoutAuditReportPath() {
    wchar_t module[MAX_PATH] = {};
    DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, and a cut path would name the wrong folder.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring path(module, length);
    size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    // The + 1 keeps the backslash: "C:\Apps\x.exe" gives "C:\Apps\layout_audit.txt".
    return path.substr(0, slash + 1) + L"layout_audit.txt";
}

bool WriteLayoutAuditReport(const std::wstring& path, const std::wstring& text) {
    if (path.empty()) return false;
    // CREATE_ALWAYS replaces the report of an earlier run.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes = AuditReportFileBytes(text);
    DWORD written = 0;
    // A partly written file counts as a failure, too.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

void RunLayoutAudit() {
    InitOptionsDialogControls();
    // Created modeless and never shown itself; only its children are switched to visible. Hence
    // DestroyWindow ends it, not EndDialog.
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_OPTIONS), MainWindow,
                                     OptionsDlgProc, 0);
    if (!dialog) {
        ShowBox(TranslateText("Could not create Options dialog for audit."), MB_ICONERROR);
        return;
    }
    // Every tab's controls at once, in the hidden dialog.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        ShowWindow(child, SW_SHOW);
    std::vector<AuditEntry> entries = MeasureCaptions(dialog);
    // The entries hold copies of the texts, so the dialog can go before the report is built and
    // the box appears.
    DestroyWindow(dialog);

    if (entries.empty()) {
        ShowBox(TranslateText("No truncated controls found."), MB_ICONINFORMATION);
        return;
    }
    std::wstring report = AuditReportText(entries, TranslateText("Truncated controls:"));
    std::wstring message = report;
    std::wstring path = LayoutAuditReportPath();
    // When saving fails, the box still shows the report, just without the lines about the file.
    if (WriteLayoutAuditReport(path, report)) message += L"\n" + std::wstring(TranslateText("Report saved to:")) + L"\n" + path;
    ShowBox(message, MB_ICONWARNING);
}
