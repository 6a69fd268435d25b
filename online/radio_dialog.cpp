// Least bodies until internet radio is built: the commands do nothing.
#include "online/radio_dialog.h"

void ShowRadioDialog() {}
void AddStreamToFavorites() {}
