#pragma once
// The effect chain's own DSP callbacks (the audio library's DSPPROC form).
// They run on the mixing thread: they read the effect parameters as relaxed
// atomics, take no lock, allocate nothing and write no log. Stereo width,
// centre cancel, convolution and 3D audio act on two-channel streams only;
// 32-bit float blocks are processed in place, 16-bit blocks through
// buffers made beforehand.
#include <windows.h>

#include <atomic>

void CALLBACK StereoWidthDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
void CALLBACK CenterCancelDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
void CALLBACK ConvolutionDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);
void CALLBACK SpatialDspProc(DWORD handle, DWORD channel, void* buffer, DWORD length, void* user);

// The step the 3D callback last reached (1 to 11), for its crash message.
extern std::atomic<int> SpatialCrashStep;
// The 3D DSP that faulted: the callback does nothing more for it until the
// UI thread has removed it (answering the fault message).
extern std::atomic<DWORD> FaultedSpatialDsp;

// Where the 3D callback posts `message` after a fault (wParam the DSP,
// lParam PackSpatialFault); nothing is posted without a window. Set on the
// UI thread by the effect chain as it attaches.
void SetSpatialFaultTarget(HWND window, UINT message);

// lParam of the fault message: exception code, crash step and renderer stage.
LPARAM PackSpatialFault(unsigned long code, int step, int stage);
void UnpackSpatialFault(LPARAM details, unsigned long& code, int& step, int& stage);

// Stereo width on interleaved stereo floats: 100 % unchanged, 0 % mono,
// 200 % twice the side signal.
void ApplyStereoWidth(float* samples, int frames, float widthPercent);
