// The dialog layout audit. Not built yet.
#include "settings/layout_audit.h"

// Not built yet: does nothing.
void RunLayoutAudit() {}
