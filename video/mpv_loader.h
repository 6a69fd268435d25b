#pragma once
// Finding and loading the libmpv library at run time and binding the entry
// points the video engine uses. UI thread. The library, once loaded, stays
// loaded until the process ends.
#include <windows.h>

#include <mpv/client.h>

#include <string>

// Every libmpv function the engine calls. A library missing any of them is
// treated as no library at all, so no call can land on a null pointer later.
struct MpvApi {
    decltype(&::mpv_create) create;
    decltype(&::mpv_initialize) initialize;
    decltype(&::mpv_destroy) destroy;
    decltype(&::mpv_terminate_destroy) terminate_destroy;
    decltype(&::mpv_set_option) set_option;
    decltype(&::mpv_set_option_string) set_option_string;
    decltype(&::mpv_command) command;
    decltype(&::mpv_command_async) command_async;
    decltype(&::mpv_command_string) command_string;
    decltype(&::mpv_set_property) set_property;
    decltype(&::mpv_set_property_string) set_property_string;
    decltype(&::mpv_get_property) get_property;
    decltype(&::mpv_get_property_string) get_property_string;
    decltype(&::mpv_observe_property) observe_property;
    decltype(&::mpv_wait_event) wait_event;
    decltype(&::mpv_wakeup) wakeup;
    decltype(&::mpv_free) free;
    decltype(&::mpv_free_node_contents) free_node_contents;
    decltype(&::mpv_error_string) error_string;
};

// Valid while LoadMpv has succeeded.
extern MpvApi Mpv;

// Loads the library unless it is loaded: "libmpv-2.dll", "mpv-2.dll",
// "mpv-1.dll", "libmpv.dll" from the program's "lib" folder, then the same
// names by the system's search. Logs every attempt (tag "MPV") and sets
// MpvLoadError on failure. True when loaded and all entry points bound.
bool LoadMpv();
// LoadMpv with `programFolder` (ending in a backslash) in place of the
// running program's folder.
bool LoadMpvFromFolder(const std::wstring& programFolder);

// The system's text for an error code without trailing line breaks, blanks
// and periods, then " (0x%08lX)"; the code part alone when there is no text.
std::wstring FormatLastError(DWORD code);
