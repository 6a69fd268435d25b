#pragma once
// The output devices: finding the saved device by name, the device menu, and
// moving playback to another device. UI thread only.
#include <windows.h>

#include <string>

// Device number of the enabled device named exactly `name`; -1 when the name
// is empty or no such device exists. Device 0 (no sound) is never chosen.
int FindDeviceByName(const std::wstring& name);
// Name of a device number; empty for 0 or less or an unknown number.
std::wstring GetDeviceName(int device);

// Re-initialises the output on `device` (-1 = default), keeping the current
// item, its position and whether it played. False when the device failed
// (the player is then on the default device with nothing loaded).
bool ReinitOutputDevice(int device);
// Says that playback is now on the device of that name.
void SaySwitchedTo(const std::wstring& name);
// The device command: switches, saves the choice and says the outcome.
void SwitchOutputDevice(int device);
// The popup of enabled devices at the cursor; the chosen one is switched to.
void ShowDeviceMenu(HWND window);
