#pragma once
// Operations of the eight screen-reader engines, one group per row of the
// engine table (GetScreenReaderEngines). User-interface thread only.
#include <windows.h>

#include <string>

int JawsDetect();
int JawsSay(const wchar_t* text, int interrupt);
int JawsStop();
int JawsBraille(const wchar_t* text);
void JawsUnload();

int WindowEyesDetect();
int WindowEyesSay(const wchar_t* text, int interrupt);
int WindowEyesStop();
int WindowEyesBraille(const wchar_t* text);
void WindowEyesUnload();

int NvdaDetect();
int NvdaSay(const wchar_t* text, int interrupt);
int NvdaStop();
int NvdaBraille(const wchar_t* text);
void NvdaUnload();

int SystemAccessDetect();
int SystemAccessSay(const wchar_t* text, int interrupt);
int SystemAccessStop();
int SystemAccessBraille(const wchar_t* text);
void SystemAccessUnload();

int SupernovaDetect();
int SupernovaSay(const wchar_t* text, int interrupt);
int SupernovaStop();
void SupernovaUnload();

int ZoomTextDetect();
int ZoomTextSay(const wchar_t* text, int interrupt);
int ZoomTextStop();
void ZoomTextUnload();

int ZdsrDetect();
int ZdsrSay(const wchar_t* text, int interrupt);
int ZdsrStop();
void ZdsrUnload();

int CobraDetect();
int CobraSay(const wchar_t* text, int interrupt);
int CobraStop();
int CobraBraille(const wchar_t* text);
void CobraUnload();

// The JAWS braille call built for `text`: BrailleString("...") with double
// quotes, backslashes and control characters inside the quotes blanked.
// Exposed for tests.
std::wstring JawsBrailleCall(const wchar_t* text);

// Forgets Cobra's cached process check, so the next detection checks. For tests.
void ResetCobraProcessCheckForTesting();
