#pragma once
// Dialog templates for the Options tests: building one in memory from a
// table of controls, the kinds of control of the Options dialog with the
// class and style each must have, and the check that no two controls shown
// together collide.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/dialog_resource.h"

namespace options_testing {

using testing_support::DialogItem;
using testing_support::DialogTemplate;
using testing_support::ReadDialogTemplate;

enum Kind { kTab, kText, kCheck, kPush, kDefault, kList, kEdit, kDigits, kReadOnly, kPassword, kListBox };

struct ExpectedControl {
    const char* tab;  // the tab's name, "all" for the always-shown ones
    int id;
    Kind kind;
    short x, y, cx, cy;
    const wchar_t* text;
};

// Lower-case class name of a kind, and whether a style fits it exactly.
std::wstring ClassOfKind(Kind kind);
bool StyleFitsKind(Kind kind, DWORD style);

// An extended template in "MS Shell Dlg" 8 with the controls in order,
// every one visible; DWORD-aligned bytes for CreateDialogIndirectParamW.
std::vector<BYTE> BuildDialogTemplate(const std::vector<ExpectedControl>& controls, short cx, short cy);

// A dialog procedure that does nothing.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM);

// Two controls shown together that overlap, or (secondId 0) a control of a
// page that runs past the tab control.
struct LayoutProblem {
    int firstId = 0;
    int secondId = 0;
};

// In a dialog laid out like the Options dialog (tab control 501, each page's
// controls as OptionsTabOfControl names them), with every child created:
// the pairs of direct children shown on the same tab whose window
// rectangles overlap, in child order, then the page controls that run past
// the tab control. The tab control itself is in no pair.
std::vector<LayoutProblem> FindLayoutProblems(HWND dialog);

// "999 overlaps 548" or "548 runs past the tab control".
std::string DescribeProblem(const LayoutProblem& problem);

}  // namespace options_testing
