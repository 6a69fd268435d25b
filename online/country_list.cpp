/*
 * Fetches the country names on a background thread and hands them to the UI thread through one
 * shared state. The caller stores the address and raises `loading`, the thread fills the names and
 * then sets `loaded`, and a posted message tells the dialog to look.
 */
#include "online/country_list.h"

#include "app/program/messages.h"
#include "common/http_get.h"
#include "online/station_replies.h"
#include "online/station_search.h"

namespace {

DWORD WINAPI LoadCountriesThread(LPVOID parameter) {
    HWND dialog = static_cast<HWND>(parameter);
    RadioCountryState& state = RadioCountries();
    try {
        state.names = ReadDirectoryCountries(HttpGetText(state.requestUrl));
    } catch (...) {
        // Out of memory: the list stays as far as it got; the flags still settle.
    }
    // Set even when the fetch brought nothing, so StartCountryLoad does not ask again in this run.
    state.loaded.store(true, std::memory_order_release);
    state.loading.store(false, std::memory_order_release);
    if (IsWindow(dialog)) PostMessageW(dialog, MSG_COUNTRIES_LOADED, 0, 0);
    return 0;
}

}  // namespace

RadioCountryState& RadioCountries() {
    static RadioCountryState* state = new RadioCountryState;
    return *state;
}

bool CountriesLoaded() { return RadioCountries().loaded.load(std::memory_order_acquire); }

bool StartCountryLoad(HWND dialog, const std::wstring& base) {
    RadioCountryState& state = RadioCountries();
    if (state.loaded.load(std::memory_order_acquire) || state.loading.load(std::memory_order_acquire)) return false;
    state.requestUrl = DirectoryCountriesAddress(base);
    // Raised before the thread exists; raised afterwards, it could overwrite the clearing by a
    // quick thread and stay set.
    state.loading.store(true, std::memory_order_release);
    HANDLE thread = CreateThread(nullptr, 0, LoadCountriesThread, dialog, 0, nullptr);
    if (!thread) {
        state.loading.store(false, std::memory_order_release);
        return false;
    }
    CloseHandle(thread);
    return true;
}
