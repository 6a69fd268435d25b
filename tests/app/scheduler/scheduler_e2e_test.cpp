// The scheduler in the running player. The check normally runs once a
// minute: the test posts the timer message itself, and the stop timer's as
// well, so nothing waits for a minute. Events are written into the player's
// database before it starts and read back after it ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

#include "app/program/messages.h"
#include "common/text_conversion.h"
#include "resources/command_ids.h"
#include "resources/scheduler_ids.h"
#include "settings/database.h"
#include "settings/database_internal.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/output_capture.h"
#include "tests/support/player_harness.h"
#include "tests/support/test_paths.h"
#include "tests/support/wav_fixtures.h"

using testing_support::FileNamesIn;
using testing_support::Occurrences;
using testing_support::PlayerHarness;
using testing_support::WaitForSpeech;

namespace {

constexpr int kRate = 44100;

std::string Tone(double seconds) {
    return testing_support::MonoSineWav(seconds, kRate, 0.5 * 32767.0, 2.0 * std::numbers::pi * 440.0 / kRate);
}

void PostTimer(const PlayerHarness& player, UINT_PTR id) { PostMessageW(player.Window(), WM_TIMER, id, 0); }

// A dialog of the player's process with this caption, waiting up to 10 s.
HWND WaitForDialog(const PlayerHarness& player, const std::wstring& caption) {
    return player.FindWindowOfClass(L"#32770", caption.c_str(), nullptr, 10000);
}

std::wstring ControlText(HWND dialog, int id) {
    wchar_t text[512] = L"";
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                        nullptr);
    return text;
}

std::tm LocalFields(int64_t when) {
    std::time_t t = static_cast<std::time_t>(when);
    return *std::localtime(&t);
}

const ScheduledEvent* Named(const std::vector<ScheduledEvent>& events, const std::wstring& name) {
    for (const ScheduledEvent& e : events)
        if (e.name == name) return &e;
    return nullptr;
}

// A play-and-record event a few seconds ahead: the first check leaves it
// alone, the one after its time plays and records its file (the user's
// recording of what played before has ended with it, and a new one really
// starts); the stop timer ends both. A daily event missed three days ago runs once and moves
// to its next time in the future, at its own clock time.
TEST(SchedulerEndToEnd, AnEventStartsPlayingAndRecordingAtItsTimeAndEndsAfterItsDuration) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    const std::wstring folder = player.File(L"recordings");
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\nRememberState=1\r\n[Speech]\r\nTrackChange=1\r\n"
                                "[Recording]\r\nPath=" + std::string(folder.begin(), folder.end()) + "\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(30.0)));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"before.wav"), Tone(30.0)));
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const int64_t due = now + 8;
    const int64_t missed = now - 3 * 86400 - 3600;
    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    ASSERT_GE(AddScheduledEvent(L"Morning tone", 2, 0, player.File(L"tone.wav"), 0, due, 0, true, 1, 0), 0);
    ASSERT_GE(AddScheduledEvent(L"Missed daily", 9, 0, L"", 0, missed, 1, true, 0, 0), 0);
    CloseDatabase();

    ASSERT_TRUE(player.Start({player.File(L"before.wav")}));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(player.PostCommand(CMD_TOGGLE_RECORDING));
    ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
    PostTimer(player, TIMER_SCHEDULER);
    ASSERT_TRUE(WaitForSpeech(player, "Scheduled event: Missed daily")) << player.SpeechLog();
    EXPECT_TRUE(player.Ping());
    EXPECT_EQ(Occurrences(player.SpeechLog(), "Morning tone"), 0u) << "run before its time";
    EXPECT_EQ(Occurrences(player.SpeechLog(), "tone.wav"), 0u);

    while (std::time(nullptr) <= due) Sleep(100);
    PostTimer(player, TIMER_SCHEDULER);
    ASSERT_TRUE(WaitForSpeech(player, "Scheduled event: Morning tone")) << player.SpeechLog();
    EXPECT_TRUE(WaitForSpeech(player, "tone.wav")) << player.SpeechLog();
    Sleep(2000);
    EXPECT_EQ(Occurrences(player.SpeechLog(), "Recording started"), 2u) << player.SpeechLog();
    PostTimer(player, TIMER_SCHEDULER);  // runs nothing twice
    EXPECT_TRUE(player.Ping());
    PostTimer(player, TIMER_SCHEDULED_STOP);
    EXPECT_TRUE(WaitForSpeech(player, "Scheduled event ended")) << player.SpeechLog();
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);

    std::string spoken = player.SpeechLog();
    EXPECT_EQ(Occurrences(spoken, "Scheduled event: Morning tone"), 1u) << spoken;
    EXPECT_EQ(Occurrences(spoken, "Scheduled event: Missed daily"), 1u) << spoken;
    // Stopped: the saved position is back at the start.
    EXPECT_LT(std::wcstod(player.IniValue(L"State", L"LastPosition", L"-1").c_str(), nullptr), 0.5);
    std::vector<std::wstring> files = FileNamesIn(folder);
    ASSERT_EQ(files.size(), 2u);
    // Two seconds of the mono 16-bit tone went into the event's file (the
    // newer name); more than one is there.
    EXPECT_GT(testing_support::ReadFileBytes(folder + L"\\" + std::max(files[0], files[1])).size(), size_t(kRate * 2));

    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    std::vector<ScheduledEvent> events = GetScheduledEvents();
    CloseDatabase();
    const ScheduledEvent* once = Named(events, L"Morning tone");
    const ScheduledEvent* daily = Named(events, L"Missed daily");
    ASSERT_NE(once, nullptr);
    ASSERT_NE(daily, nullptr);
    EXPECT_FALSE(once->enabled);
    EXPECT_GE(once->last_run, due);
    EXPECT_TRUE(daily->enabled);
    EXPECT_GT(daily->scheduled_time, now);
    EXPECT_LE(daily->scheduled_time, now + 86400);
    EXPECT_EQ(LocalFields(daily->scheduled_time).tm_hour, LocalFields(missed).tm_hour);
    EXPECT_EQ(LocalFields(daily->scheduled_time).tm_min, LocalFields(missed).tm_min);
}

// The dialog lists the events; the editor shows a user's name as typed even
// when it is an interface text with a translation; Enter toggles a line.
TEST(SchedulerEndToEnd, TheEditorKeepsAnEventNameThatIsAlsoAnInterfaceText) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[General]\r\nLanguage=fr\r\n[Playback]\r\nCheckForUpdates=0\r\n"));
    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 7 * 86400;
    ASSERT_GE(AddScheduledEvent(L"Recording", 1, 0, L"C:\\music\\a.mp3", 0, later, 2, true, 30, 2), 0);
    CloseDatabase();

    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    ASSERT_TRUE(player.PostCommand(CMD_SCHEDULE));
    HWND scheduler = WaitForDialog(player, L"Planificateur");
    ASSERT_NE(scheduler, nullptr);
    HWND list = GetDlgItem(scheduler, IDC_SCHEDULE_LIST);
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 0);
    // The row speaks French but for the user's name and the date.
    wchar_t row[256] = {};
    SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(row));
    const std::wstring line = row;
    EXPECT_EQ(line.rfind(L"[Activ\u00e9] Recording - Enregistrement @ ", 0), 0u) << WideToUtf8(line);
    EXPECT_NE(line.find(L" (Toutes les semaines) [30 min]"), std::wstring::npos) << WideToUtf8(line);

    PostMessageW(scheduler, WM_COMMAND, MAKEWPARAM(IDC_SCHEDULE_EDIT, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(scheduler, IDC_SCHEDULE_EDIT)));
    HWND editor = WaitForDialog(player, L"Modifier l'\u00e9v\u00e9nement planifi\u00e9");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ControlText(editor, IDC_EVENT_NAME), L"Recording");
    EXPECT_EQ(ControlText(editor, IDC_EVENT_FILE), L"C:\\music\\a.mp3");
    // A file event: its row shows, the radio row that shares its place does not.
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(editor, IDC_EVENT_FILE_LABEL)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(editor, IDC_EVENT_RADIO_LABEL)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(editor, IDC_EVENT_RADIO)));
    EXPECT_EQ(ControlText(editor, IDC_EVENT_DURATION), L"30");
    EXPECT_EQ(SendDlgItemMessageW(editor, IDC_EVENT_ACTION, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageW(editor, IDC_EVENT_REPEAT, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendDlgItemMessageW(editor, IDC_EVENT_STOP, CB_GETCURSEL, 0, 0), 2);
    // The pickers exist: their class was registered before the dialog.
    EXPECT_NE(GetDlgItem(editor, IDC_EVENT_DATE), nullptr);
    EXPECT_NE(GetDlgItem(editor, IDC_EVENT_TIME), nullptr);
    PostMessageW(editor, WM_COMMAND, IDCANCEL, 0);
    Sleep(500);
    EXPECT_TRUE(IsWindowVisible(scheduler));

    SetForegroundWindow(scheduler);
    PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_TRUE(WaitForSpeech(player, "D\xc3\xa9sactiv\xc3\xa9")) << player.SpeechLog();
    PostMessageW(scheduler, WM_COMMAND, IDCANCEL, 0);
    EXPECT_TRUE(player.Ping());
    player.Close();
    ASSERT_EQ(player.WaitForExit(), 0);

    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    std::vector<ScheduledEvent> events = GetScheduledEvents();
    CloseDatabase();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].enabled);
    EXPECT_EQ(events[0].name, L"Recording");
}

// While a file given at start is refused, its box runs a modal loop that
// dispatches the check: the due event waits for the next check after the
// open instead of opening its own file inside the first.
TEST(SchedulerEndToEnd, AnEventDueWhileAnItemOpensWaitsForTheNextCheck) {
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    ASSERT_TRUE(player.WriteIni("[Playback]\r\nCheckForUpdates=0\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"bad.wav"), "not audio at all"));
    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    ASSERT_GE(AddScheduledEvent(L"Announce only", 7, 0, L"", 0, std::time(nullptr) - 60, 0, true, 0, 0), 0);
    CloseDatabase();

    ASSERT_TRUE(player.Start({player.File(L"bad.wav")}));
    HWND box = player.WaitForMessageBox(20000);
    ASSERT_NE(box, nullptr);
    HWND window = FindWindowW(L"QuavelleWindow", nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_TIMER, TIMER_SCHEDULER, 0);
    Sleep(1000);
    EXPECT_EQ(Occurrences(player.SpeechLog(), "Scheduled event:"), 0u) << player.SpeechLog();
    ASSERT_TRUE(PlayerHarness::PressOk(box));
    ASSERT_NE(player.WaitForWindow(), nullptr);
    PostTimer(player, TIMER_SCHEDULER);
    EXPECT_TRUE(WaitForSpeech(player, "Scheduled event: Announce only")) << player.SpeechLog();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
}

// With the legacy volume the mute of a record-only event is the stream's
// volume attribute: ending the event must give the sound back, not only
// clear the flag.
TEST(SchedulerEndToEnd, EndingARecordOnlyEventUnmutesTheLegacyVolume) {
    using testing_support::OutputCapture;
    OutputCapture capture(testing_support::TestSinkA());
    ASSERT_TRUE(capture.Started()) << capture.Errors();
    PlayerHarness player;
    ASSERT_TRUE(player.Ready());
    const std::wstring folder = player.File(L"recordings");
    ASSERT_TRUE(player.WriteIni(std::string("[Playback]\r\nCheckForUpdates=0\r\nVolume=100\r\nDeviceName=") +
                                testing_support::kTestDeviceA + "\r\n[Advanced]\r\nLegacyVolume=1\r\n[Recording]\r\nPath=" +
                                std::string(folder.begin(), folder.end()) + "\r\n"));
    ASSERT_TRUE(testing_support::WriteFileBytes(player.File(L"tone.wav"), Tone(30.0)));
    ASSERT_TRUE(OpenDatabaseAt(player.File(L"Quavelle.db")));
    ASSERT_GE(AddScheduledEvent(L"Quiet take", 1, 0, player.File(L"tone.wav"), 0, std::time(nullptr) - 60, 0, true, 1, 2),
              0);
    CloseDatabase();

    ASSERT_TRUE(player.Start());
    ASSERT_NE(player.WaitForWindow(), nullptr);
    PostTimer(player, TIMER_SCHEDULER);
    ASSERT_TRUE(WaitForSpeech(player, "Scheduled event: Quiet take")) << player.SpeechLog();
    ASSERT_TRUE(WaitForSpeech(player, "Recording started")) << player.SpeechLog();
    double muted = capture.Seconds();
    ASSERT_TRUE(capture.WaitFor(1.5));
    double ended = capture.Seconds();
    PostTimer(player, TIMER_SCHEDULED_STOP);
    ASSERT_TRUE(WaitForSpeech(player, "Scheduled recording ended")) << player.SpeechLog();
    ASSERT_TRUE(capture.WaitFor(2.0));
    double last = capture.Seconds();
    player.Close();
    EXPECT_EQ(player.WaitForExit(), 0);
    capture.Stop();

    std::vector<float> left = capture.Channel(0);
    using testing_support::Frames;
    double silentPart = testing_support::Rms(left, {Frames(muted + 0.3, kRate), Frames(ended, kRate)});
    double heardPart = testing_support::TypicalRms(left, {Frames(ended + 0.8, kRate), Frames(last, kRate)}, kRate);
    EXPECT_LT(silentPart, 0.002);
    EXPECT_GT(heardPart, 0.1);
}

}  // namespace
