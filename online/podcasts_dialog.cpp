// Least body until podcasts are built.
#include "online/podcasts_dialog.h"

void ShowPodcastsDialog() {}
