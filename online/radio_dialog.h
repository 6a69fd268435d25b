#pragma once
// The Internet Radio dialog and the radio favorites. UI thread only.

// Runs the modal radio dialog owned by MainWindow.
void ShowRadioDialog();
// Offers to add the current address to the favorites; speaks the outcome.
void AddStreamToFavorites();
