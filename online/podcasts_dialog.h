#pragma once
// The Podcasts dialog. UI thread only.

// Runs the modal podcasts dialog owned by MainWindow.
void ShowPodcastsDialog();
