#pragma once
// Dialog templates for the Options tests: reading one back from a module,
// building one in memory from a table of controls, and the kinds of control
// of the Options dialog with the class and style each must have.
#include <windows.h>

#include <string>
#include <vector>

#include "settings/layout_audit_rules.h"

namespace options_testing {

enum Kind { kTab, kText, kCheck, kPush, kDefault, kList, kEdit, kDigits, kReadOnly, kPassword, kListBox };

struct ExpectedControl {
    const char* tab;  // the tab's name, "all" for the always-shown ones
    int id;
    Kind kind;
    short x, y, cx, cy;
    const wchar_t* text;
};

struct DialogItem {
    int id = 0;
    std::wstring className;  // lower case; an ordinal as its class name
    std::wstring text;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    bool extended = false;
    DWORD style = 0, exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::wstring title, font;
    int pointSize = 0, weight = 0, italic = 0, charset = 0;
    std::vector<DialogItem> items;
};

// Parses the DIALOGEX resource `id` of the module.
bool ReadDialogTemplate(HMODULE module, int id, DialogTemplate* dialog);

// Lower-case class name of a kind, and whether a style fits it exactly.
std::wstring ClassOfKind(Kind kind);
bool StyleFitsKind(Kind kind, DWORD style);

// An extended template in "MS Shell Dlg" 8 with the controls in order,
// every one visible; DWORD-aligned bytes for CreateDialogIndirectParamW.
std::vector<BYTE> BuildDialogTemplate(const std::vector<ExpectedControl>& controls, short cx, short cy);

// A dialog procedure that does nothing.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM);

// "999 overlaps 548" or "548 runs past the tab control".
std::string DescribeProblem(const LayoutProblem& problem);

}  // namespace options_testing
