#pragma once
// The radio directory's country names, loaded once per run on a thread of its
// own when the radio dialog first opens. The state lives on the heap and is
// never freed, so a load still running when the program ends writes only to
// memory that outlives it (static destructors run before the last threads
// stop).
#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

struct RadioCountryState {
    // The names in the order of the reply; written by the country thread
    // only before it sets `loaded`, read by the UI thread only after it.
    std::vector<std::wstring> names;
    // Set (release) when the request has finished, names or none.
    std::atomic<bool> loaded{false};
    // Set by the UI thread before the thread starts, cleared by the thread.
    std::atomic<bool> loading{false};
    // The request address, written on the UI thread before the thread starts.
    std::wstring requestUrl;
};

RadioCountryState& RadioCountries();

// UI thread: when the names are not loaded and no load runs, starts the
// thread for the directory at `base`; it posts MSG_COUNTRIES_LOADED to
// `dialog` when done, if that window still exists. True when a load was
// started. A thread that cannot be created leaves both flags clear, so the
// next call tries again.
bool StartCountryLoad(HWND dialog, const std::wstring& base);

// True once the names may be read (acquire).
bool CountriesLoaded();
