#pragma once
// One update at a time: from the report being shown, through its download,
// to InstallUpdate. Any thread may end it; only the UI thread begins one.

// False when one is already under way (the caller then does nothing).
bool BeginUpdateSession();
void EndUpdateSession();
