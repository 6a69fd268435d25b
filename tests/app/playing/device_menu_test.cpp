// The output device menu as a real popup menu.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/playing/audio_output.h"
#include "app/playing/output_devices.h"
#include "app/playing/transport.h"
#include "app/program/main_window.h"
#include "bass.h"
#include "settings/settings.h"
#include "tests/app/playing/playback_support.h"
#include "tests/support/test_paths.h"

using namespace playback_test;

namespace {

// Opens the output device menu for real and checks its entries, its check mark and the switch of
// device. The test's own thread is held by the open menu, so a second thread, started beforehand,
// finds the popup, copies its items and ends it with posted keys. The test joins that thread
// before it looks at the items, since the vector has no lock.
struct MenuItem {
    std::wstring text;
    UINT id;
    bool checked;
};

// Waits for the popup menu, reads its items, then chooses item `choose`
// (0-based) or cancels with -1.
struct MenuDriver {
    std::vector<MenuItem> items;
    std::thread thread;

    explicit MenuDriver(int choose) {
        thread = std::thread([this, choose] {
            // Polls for up to about 6 s (300 tries, 20 ms apart), as the thread starts before the
            // menu exists. If no menu shows up, items stays empty.
            for (int i = 0; i < 300; ++i) {
                // #32768 is the system's window class for popup menus; MN_GETHMENU asks such a
                // window for the menu it displays.
                HWND popup = FindWindowW(L"#32768", nullptr);
                HMENU menu = popup ? reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
                if (menu && IsWindowVisible(popup)) {
                    for (int n = 0; n < GetMenuItemCount(menu); ++n) {
                        wchar_t text[256] = {};
                        GetMenuStringW(menu, n, text, 256, MF_BYPOSITION);
                        UINT state = GetMenuState(menu, n, MF_BYPOSITION);
                        items.push_back({text, GetMenuItemID(menu, n), (state & MF_CHECKED) != 0});
                    }
                    if (choose < 0) {
                        PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
                    } else {
                        // The first Down lands on item 0, hence one press more than the index:
                        // choose 0 sends one Down, choose 2 sends three.
                        for (int k = 0; k <= choose; ++k) {
                            PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
                            Sleep(50);
                        }
                        PostMessageW(popup, WM_KEYDOWN, VK_RETURN, 0);
                    }
                    return;
                }
                Sleep(20);
            }
        });
    }
    ~MenuDriver() {
        // Destroying a thread that is still joinable would end the program; after the test's own
        // join this does nothing.
        if (thread.joinable()) thread.join();
    }
};

class DeviceMenu : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartPlayer()); }
    static void TearDownTestSuite() { StopPlayer(); }
};

TEST_F(DeviceMenu, ListsTheDevicesChecksTheOneInUseAndSwitches) {
    std::vector<std::wstring> names;
    BASS_DEVICEINFO info{};
    // Starts at 1 because BASS device 0 is "no sound"; the call fails past the last device, which
    // ends the loop.
    for (DWORD n = 1; BASS_GetDeviceInfo(n, &info); ++n) names.push_back(GetDeviceName(static_cast<int>(n)));
    ASSERT_FALSE(names.empty());
    ShowWindow(MainWindow, SW_SHOW);

    {
        MenuDriver driver(-1);
        ShowDeviceMenu(MainWindow);
        driver.thread.join();
        ASSERT_EQ(driver.items.size(), names.size());  // "no sound" is not offered
        for (size_t i = 0; i < names.size(); ++i) {
            EXPECT_EQ(driver.items[i].text, names[i]);
            // An item's id is 5000 plus its BASS device number, so the first entry, i = 0, has
            // 5001 for device 1.
            EXPECT_EQ(driver.items[i].id, 5000 + i + 1);
        }
        // On the default device the system's default entry carries the mark.
        EXPECT_EQ(OutputDeviceNumber, -1);
        int checked = 0;
        for (const MenuItem& item : driver.items) checked += item.checked ? 1 : 0;
        EXPECT_EQ(checked, 1);
    }
    {
        MenuDriver driver(0);  // the first device
        ShowDeviceMenu(MainWindow);
        driver.thread.join();
        EXPECT_EQ(OutputDeviceNumber, 1);
        EXPECT_EQ(Playback.DeviceName, names[0]);
    }
    {
        MenuDriver driver(-1);
        ShowDeviceMenu(MainWindow);
        driver.thread.join();
        ASSERT_FALSE(driver.items.empty());
        EXPECT_TRUE(driver.items[0].checked);  // now device 1 by number
    }
    ShowWindow(MainWindow, SW_HIDE);
}

}  // namespace
