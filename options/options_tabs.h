#pragma once
// The thirteen tabs of the Options dialog: each tab's name (the text looked
// up for the tab control) and the controls its page shows. The tab control,
// OK and Cancel belong to no tab: they are always shown. Read by the dialog,
// the layout audit and the tests.

inline constexpr int kOptionsTabCount = 13;

struct OptionsTab {
    const char* name;        // English key, translated for the tab control
    const int* controls;     // control identifiers, in template order
    int controlCount;
};

extern const OptionsTab kOptionsTabs[kOptionsTabCount];

// The controls shown whatever the tab: the tab control, OK and Cancel.
inline constexpr int kOptionsAlwaysShown[] = {501, 1, 2};

// The tab whose page shows the control; -1 for the always-shown ones and
// identifiers that are not in the dialog.
int OptionsTabOfControl(int controlId);
