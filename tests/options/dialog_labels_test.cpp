// Every edit field of the player's dialogs has a label of its own: a static
// text just before it in the tab order, which a screen reader announces as
// the field's name (and whose access key, where it has one, reaches it).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_conversion.h"
#include "tests/options/dialog_templates.h"
#include "tests/support/player_harness.h"

using options_testing::DialogItem;
using options_testing::DialogTemplate;

namespace {

std::vector<int> DialogIds(HMODULE module) {
    std::vector<int> ids;
    EnumResourceNamesW(
        module, reinterpret_cast<LPCWSTR>(RT_DIALOG),
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(param)->push_back(static_cast<int>(
                reinterpret_cast<ULONG_PTR>(name)));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&ids));
    return ids;
}

bool IsLabel(const DialogItem& item) {
    const DWORD kind = item.style & SS_TYPEMASK;
    return item.className == L"static" && (kind == SS_LEFT || kind == SS_RIGHT || kind == SS_CENTER) &&
           !item.text.empty();
}

bool HasAccessKey(const DialogItem& item) {
    return !(item.style & SS_NOPREFIX) && item.text.find(L'&') != std::wstring::npos;
}

TEST(DialogLabels, EveryEditFieldHasALabelJustBeforeIt) {
    HMODULE module = LoadLibraryExW(testing_support::PlayerExePath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const std::vector<int> ids = DialogIds(module);
    EXPECT_GT(ids.size(), 10u);
    int edits = 0;
    for (int id : ids) {
        DialogTemplate dialog;
        ASSERT_TRUE(options_testing::ReadDialogTemplate(module, id, &dialog)) << id;
        for (size_t i = 0; i < dialog.items.size(); ++i) {
            const DialogItem& item = dialog.items[i];
            // Read-only fields show text; the layout-audit and hotkey dialogs
            // hold none that is typed into without a label.
            if (item.className != L"edit" || (item.style & ES_READONLY)) continue;
            ++edits;
            const bool labelled = i > 0 && IsLabel(dialog.items[i - 1]);
            EXPECT_TRUE(labelled) << "dialog " << id << " (" << WideToUtf8(dialog.title) << "): edit " << item.id
                                  << " follows item " << (i > 0 ? dialog.items[i - 1].id : 0);
            // The radio search field's label reaches it by its key too.
            if (labelled && item.id == 855 && id == 850) {
                EXPECT_TRUE(HasAccessKey(dialog.items[i - 1])) << WideToUtf8(dialog.items[i - 1].text);
                EXPECT_EQ(dialog.items[i - 1].text, L"Search fo&r:");
            }
        }
    }
    EXPECT_GT(edits, 5);
    FreeLibrary(module);
}

}  // namespace
