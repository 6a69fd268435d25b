#pragma once
// Dialog templates (DIALOGEX) read back from a module's resources, as the
// resource compiler wrote them, for tests of the dialogs themselves.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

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

// The numeric identifiers of every dialog resource of the module.
std::vector<int> DialogResourceIds(HMODULE module);

}  // namespace testing_support
