// Tag reading is not built yet: every item reads as having no tags.
#include "app/tag_reading.h"

std::string GetTag(DWORD, const char*) { return std::string(); }
std::string GetStreamTitle(DWORD) { return std::string(); }
std::string GetStationName(DWORD) { return std::string(); }
int GetIcyBitrate(DWORD) { return 0; }
void OnStreamTitleChanged() {}
