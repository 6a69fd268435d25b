// The dialog layout audit. Stands in for later work: does nothing yet.
#include "settings/layout_audit.h"

// Stand-in: measures nothing and writes no report.
void RunLayoutAudit() {}
