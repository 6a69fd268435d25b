#pragma once
// Maintenance command: lists the Options dialog captions that do not fit
// their controls, in a message box and in "layout_audit.txt".
void RunLayoutAudit();
