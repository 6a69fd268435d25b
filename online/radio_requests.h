#pragma once
// The radio dialog's network work: a station search, or working out the
// stream of a chosen result, run on a worker thread so the dialog keeps
// answering (and speaking) while a slow service takes its time. The worker
// posts the finished request back to the dialog; it touches nothing but the
// request, which carries copies of everything it needs (the service base
// addresses included), so a dialog closed meanwhile or a program that ends
// meanwhile leaves it nothing to trip over.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "online/station_replies.h"
#include "online/stream_replies.h"

// Posted to the radio dialog; lParam is the finished RadioRequest (new),
// owned by the receiver. A worker whose post fails deletes it itself.
constexpr UINT MSG_RADIO_REQUEST_DONE = WM_APP + 13;

enum class RadioTask { Search, Play, Copy, AddToFavorites };

// Search sources, in the order of the dialog's source list.
enum RadioSource { SourceRadioBrowser = 0, SourceTuneIn = 1, SourceIheart = 2 };

struct RadioRequest {
    unsigned serial = 0;  // which request of the dialog this is
    RadioTask task = RadioTask::Search;
    // Search: the source, the query and the country (directory only).
    int source = SourceRadioBrowser;
    std::wstring query;
    std::wstring country;
    // Play, Copy, AddToFavorites: the chosen result.
    StationSearchResult station;
    // Base addresses, copied from the settings on the user-interface thread.
    std::wstring radioBrowserBase, tuneInBase, iheartBase;

    // Search answer.
    bool found = false;
    std::vector<StationSearchResult> results;
    // Stream answer: the alternatives (PlaylistUrl and IheartId results),
    // or the one address (Direct results).
    bool offersChoice = false;
    std::vector<StreamOption> options;
    std::wstring address;
};

// Does the request's work on the calling thread. Never throws.
void RunRadioRequest(RadioRequest& request);

// Runs it on a new worker thread that posts MSG_RADIO_REQUEST_DONE to
// `receiver`. False (the request is dropped) when no thread could start.
bool StartRadioRequest(HWND receiver, std::unique_ptr<RadioRequest> request);
