// The release check is not built yet: these do nothing, so no report ever
// arrives.
#include "update/update_check.h"


void ScheduleStartupUpdateCheck() {}
void StartManualUpdateCheck(HWND, bool) {}
void ShowUpdateCheckResult(HWND, const UpdateCheckReport*, bool) {}
void InstallUpdate() {}
