#pragma once
// The rules of the dialog layout audit that need no window: how a caption is
// drawn and measured, and the report's text.
#include <string>
#include <vector>

// A control whose caption is wider than the control.
struct AuditEntry {
    int controlId = 0;
    std::wstring text;       // window text as it is, "&" marks included
    std::wstring className;  // as the system names it ("Button", "Static")
    int availableWidth = 0;  // pixels, the window's width
    int neededWidth = 0;     // pixels, the drawn caption plus the margin
};

// The caption as drawn: "&x" shows x, "&&" one "&", a last lone "&" stays.
std::wstring DrawnCaption(const std::wstring& text);

// Room beside the text: 18 pixels for the check-box and radio-button kinds
// of "Button" (the box drawn before the text), 10 for the other buttons, 2
// for "Static". Class names compare without regard to case.
int AuditMargin(const std::wstring& className, unsigned long style);

// Whether the audit measures this class ("Static" or "Button", any case).
bool IsMeasuredClass(const std::wstring& className);

// One line of the report: "  [id] class — "text" (needs n px, has m px)",
// a text over 60 characters cut to 57 and "...".
std::wstring AuditEntryLine(const AuditEntry& entry);

// The report: `heading`, a blank line, then one line per entry, in order.
// Lines end with "\n".
std::wstring AuditReportText(const std::vector<AuditEntry>& entries, const std::wstring& heading);

// The bytes of the report file: a UTF-8 byte-order mark, then the text in
// UTF-8 with every line end written as CR LF.
std::string AuditReportFileBytes(const std::wstring& text);
