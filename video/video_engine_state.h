#pragma once
// Inside the video engine: the player instance and the helpers its files
// share. UI thread.
#include <mpv/client.h>

#include <initializer_list>
#include <string>

// The one player instance, null until created and after destruction.
extern mpv_handle* MpvHandle;

// The command with its words; true when the engine accepted it. False
// without a player.
bool MpvCommand(std::initializer_list<const char*> words);
// A property as text (freed with mpv_free); `present` tells whether the
// engine gave one. Empty without a player.
std::string MpvStringProperty(const char* name, bool* present);
