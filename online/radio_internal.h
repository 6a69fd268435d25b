#pragma once
// What the files of the Internet Radio dialog share: its process-wide lists,
// the subclass procedures of its controls and the operations of its two
// pages. UI thread only.
#include <windows.h>

#include <string>
#include <vector>

#include "online/radio_requests.h"
#include "online/station_replies.h"
#include "settings/database.h"
#include "settings/localization.h"

// The country row's first item, which searches every country: a key.
inline constexpr const char* kAnyCountry = TextKey("(Any)");

// The favorites shown in list 852 (list index = vector index), reloaded by
// RefreshFavoritesList.
extern std::vector<FavoriteStation> RadioFavorites;
// The results shown in list 857, replaced at the end of every search.
extern std::vector<StationSearchResult> RadioSearchResults;

// The control procedures the subclasses replaced.
extern WNDPROC FavoritesListPrevious;
extern WNDPROC ResultsListPrevious;
extern WNDPROC SearchEditPrevious;

LRESULT CALLBACK FavoritesListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ResultsListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK SearchEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);

// The dialog's own operations.
void RefreshFavoritesList(HWND dialog);
void ShowRadioTab(HWND dialog, int tab);
void FillCountryCombo(HWND dialog);

// Favorites page.
// True, after saying "Stream already in favorites", when a favorite has this
// address (compared without regard to case): both ways of adding a stream
// store it once.
bool SayIfAlreadyFavorite(const std::wstring& address);
void PlayFavorite(HWND dialog, int index);
void AddStationFromDialog(HWND dialog);
void ImportFavorites(HWND dialog);
void ExportFavorites(HWND dialog);

// Search page. The dialog runs one request at a time; while it runs, further
// searches and result actions are not started.
void StartRadioSearch(HWND dialog);
void StartResultTask(HWND dialog, RadioTask task);
void OnRadioRequestDone(HWND dialog, LPARAM request);
bool RadioRequestRunning();
// Forgets the running request (its answer will be dropped) and frees the
// answers already queued for the dialog. At the dialog's start and end.
void ForgetRadioRequests(HWND dialog);
// The address the user picks from a popup menu at the mouse pointer: none
// with no options, the only one without a menu, empty when dismissed.
std::wstring ChooseStreamMenu(HWND owner, const std::vector<StreamOption>& options);

// Shared helpers.
void SpeakTranslated(const char* key);
// The whole text of a control.
std::wstring ControlText(HWND control);
// Puts the text on the clipboard as Unicode text; false when it cannot be opened.
bool CopyTextToClipboard(HWND owner, const std::wstring& text);
// Replaces the player's playlist with the one address and plays it.
void PlayStreamAddress(const std::wstring& address);
// The Add Radio Station dialog (ends with 1 when a station was stored).
INT_PTR RunAddStationDialog(HWND owner, const std::wstring& initialUrl);
