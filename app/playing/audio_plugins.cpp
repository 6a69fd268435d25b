/*
 * Tries a fixed list of add-on DLLs one after the other and sorts their file names into two lists,
 * from which the report text is built later. The handles BASS returns are not kept, so nothing
 * here can unload a single add-on. Both lists are emptied when a load begins, so a second run does
 * not double the names.
 */
#include "app/playing/audio_plugins.h"

#include "common/program_folder.h"
#include "settings/localization.h"
#include "platform/bass/include/bass.h"

const wchar_t* const kPluginFileNames[12] = {
    L"bassflac.dll", L"bassopus.dll", L"basswma.dll", L"basswv.dll",  L"bassape.dll", L"bassalac.dll",
    L"bassmidi.dll", L"basscd.dll",   L"bassdsd.dll", L"basshls.dll", L"bassmix.dll", L"bass_aac.dll",
};

std::vector<std::wstring> LoadedPlugins;
std::vector<std::wstring> FailedPlugins;

void LoadPlugins() {
    LoadedPlugins.clear();
    FailedPlugins.clear();
    for (const wchar_t* name : kPluginFileNames) {
        // Full paths only: an unknown program folder loads nothing rather
        // than whatever a relative name would find.
        std::wstring inLib = ProgramFilePath(std::wstring(L"lib\\") + name);
        std::wstring beside = ProgramFilePath(name);
        HPLUGIN plugin = inLib.empty() ? 0 : BASS_PluginLoad(inLib.c_str(), BASS_UNICODE);
        // This folder is tried only when the first attempt gave handle 0, so an add-on present in
        // both places is loaded from lib.
        if (!plugin && !beside.empty()) plugin = BASS_PluginLoad(beside.c_str(), BASS_UNICODE);
        (plugin ? LoadedPlugins : FailedPlugins).push_back(name);
    }
}

std::wstring GetPluginReport() {
    auto join = [](const std::vector<std::wstring>& names) {
        if (names.empty()) return std::wstring(TranslateText("(none)"));
        std::wstring out;
        for (size_t i = 0; i < names.size(); ++i) {
            if (i) out += L", ";
            out += names[i];
        }
        return out;
    };
    return TranslateText("Loaded: ") + join(LoadedPlugins) + L"\n" + TranslateText("Failed: ") + join(FailedPlugins);
}
