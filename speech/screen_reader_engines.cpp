// The engine table: the order is the priority when several screen readers run.
#include "speech/screen_reader_engines.h"

#include "speech/engine_support.h"
#include "speech/speech_output.h"

namespace {

// Columns follow ScreenReaderEngine's field order, so the four nulls before each unload are
// setValue, getValue, setString and getString; the layer checks them and answers 0 or null
// instead. A row's index is also its public number: NVDA is row 2, so SpeechIdEngineName + 2
// returns its name and SpeechSetValue(SpeechIdActiveEngine, 2) fixes it. Moving a row changes
// both. The extra last row ends the loops that stop at a null name.
const ScreenReaderEngine EngineTable[ScreenReaderEngineCount + 1] = {
    {L"JAWS", JawsDetect, JawsSay, JawsStop, JawsBraille, nullptr, nullptr, nullptr, nullptr, JawsUnload},
    {L"Window eyes", WindowEyesDetect, WindowEyesSay, WindowEyesStop, WindowEyesBraille, nullptr, nullptr, nullptr,
     nullptr, WindowEyesUnload},
    {L"NVDA", NvdaDetect, NvdaSay, NvdaStop, NvdaBraille, nullptr, nullptr, nullptr, nullptr, NvdaUnload},
    {L"System access", SystemAccessDetect, SystemAccessSay, SystemAccessStop, SystemAccessBraille, nullptr, nullptr,
     nullptr, nullptr, SystemAccessUnload},
    {L"Supernova", SupernovaDetect, SupernovaSay, SupernovaStop, BrailleNotSupported, nullptr, nullptr, nullptr,
     nullptr, SupernovaUnload},
    {L"ZoomText", ZoomTextDetect, ZoomTextSay, ZoomTextStop, BrailleNotSupported, nullptr, nullptr, nullptr, nullptr,
     ZoomTextUnload},
    {L"ZDSR", ZdsrDetect, ZdsrSay, ZdsrStop, BrailleNotSupported, nullptr, nullptr, nullptr, nullptr, ZdsrUnload},
    {L"Cobra", CobraDetect, CobraSay, CobraStop, CobraBraille, nullptr, nullptr, nullptr, nullptr, CobraUnload},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run.
const ScreenReaderEngine* GetScreenReaderEngines() { return EngineTable; }
