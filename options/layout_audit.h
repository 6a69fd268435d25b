#pragma once
// Maintenance command: lists the Options dialog's captions that do not fit
// their controls, in a message box and in "layout_audit.txt" next to the
// program. UI thread; blocks until the box is closed.
#include <windows.h>

#include <string>
#include <vector>

#include "options/layout_audit_rules.h"

void RunLayoutAudit();

// The parts of the audit, for any dialog built like the Options dialog.
// Captions of the "Static" and "Button" children (every descendant) measured
// in the dialog's font, in enumeration order.
std::vector<AuditEntry> MeasureCaptions(HWND dialog);
// "<program folder>\layout_audit.txt"; empty when the program's path has no
// folder part.
std::wstring LayoutAuditReportPath();
// Replaces the file with the report (UTF-8 with a byte-order mark, CR LF);
// false when it cannot be written.
bool WriteLayoutAuditReport(const std::wstring& path, const std::wstring& text);
