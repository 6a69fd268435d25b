// The message box about a database that could not be opened, and the
// spoken notices of changes it could not store.
#include "settings/database_notice.h"

#include <vector>

#include "settings/localization.h"
#include "speech/speech_queue.h"

namespace {

const char* ReasonKey(DatabaseProblem problem) {
    switch (problem) {
    case DatabaseProblem::InUse:
        return "another program is using it.";
    case DatabaseProblem::NotADatabase:
        return "it is damaged or is not a database.";
    case DatabaseProblem::CannotOpen:
        return "it cannot be opened or created in its folder.";
    case DatabaseProblem::None:
        break;
    }
    return nullptr;
}

bool Reported = false;  // user-interface thread
// An automatic write has failed and been said, and none has succeeded since.
bool AutomaticFailureSaid = false;  // user-interface thread

} // namespace

std::wstring DatabaseProblemMessage(DatabaseProblem problem, const std::wstring& path) {
    const char* reason = ReasonKey(problem);
    if (!reason) return std::wstring();
    // Looked up first, formatted afterwards, like every translated text.
    const wchar_t* format = TranslateText(
        "The database %ls cannot be used: %ls\n\nResume positions, bookmarks, favorite stations, podcast "
        "subscriptions, scheduled events and the song history are not available until the next start. "
        "The file was left unchanged.");
    std::wstring reasonText = TranslateText(reason);
    std::vector<wchar_t> text(wcslen(format) + path.size() + reasonText.size() + 1);
    swprintf(text.data(), text.size(), format, path.c_str(), reasonText.c_str());
    return text.data();
}

void ReportDatabaseProblem(HWND owner) {
    if (Reported || GetDatabaseProblem() == DatabaseProblem::None) return;
    Reported = true;
    std::wstring message = DatabaseProblemMessage(GetDatabaseProblem(), GetDatabasePath());
    MessageBoxW(owner, message.c_str(), L"Quavelle", MB_OK | MB_ICONWARNING);
}

void SayDatabaseWriteFailed(bool interrupt) {
    SpeakWide(TranslateText("The change could not be saved: the database cannot be written."), interrupt);
}

void NoteAutomaticDatabaseWrite(bool written) {
    if (written) {
        AutomaticFailureSaid = false;
        return;
    }
    if (AutomaticFailureSaid) return;
    AutomaticFailureSaid = true;
    SpeakWide(TranslateText("Resume positions and the song history cannot be saved: the database cannot be written."),
              false);
}
