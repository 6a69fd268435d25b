#pragma once
// The engine's internal entry points for code outside the core (network
// streams, encoders, MIDI, AAC): handles, per-thread errors, creating a stream
// from a Decoder, and taps that see a channel's samples in its chain.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/bass/decoder.h"

namespace bass_standin {

// Sets the calling thread's BASS_ErrorGetCode value. Every public function
// sets it (BASS_OK on success).
void SetError(int code);
int CurrentError();
// Returns `value` after setting the error: `return Fail(BASS_ERROR_HANDLE, 0);`
template <typename T> inline T Fail(int code, T value) { SetError(code); return value; }

// No C++ exception leaves a public BASS_* call: each entry is a function-try-
// block whose handler returns EntryFailed(its failure value). The error is
// BASS_ERROR_MEM for std::bad_alloc, BASS_ERROR_UNKNOWN for anything else.
int CodeOfCurrentException() noexcept;
template <typename T> inline T EntryFailed(T value) noexcept { SetError(CodeOfCurrentException()); return value; }

// A new handle value. Values only ever increase and are shared by every kind
// of handle (streams, syncs, DSPs, effects, encoders, fonts, plug-ins), so no
// value is ever seen twice in a process.
DWORD NewHandle();

// True between a successful BASS_Init and BASS_Free.
bool EngineInitialised();
// Current BASS_CONFIG_* values (numbers) and texts (BASS_CONFIG_NET_AGENT,
// BASS_CONFIG_NET_PROXY; empty when unset).
DWORD ConfigValue(DWORD option);
std::string ConfigText(DWORD option);

// Makes a stream of a decoder. flags: BASS_STREAM_DECODE, BASS_SAMPLE_FLOAT,
// BASS_SAMPLE_8BITS, BASS_SAMPLE_MONO are honoured, the rest kept in the info
// flags. fileNameUtf8 is reported by BASS_ChannelGetInfo (may be empty).
// Returns the handle and sets the thread's error (BASS_ERROR_INIT before
// BASS_Init, BASS_OK on success).
DWORD CreateDecoderStream(std::unique_ptr<Decoder> decoder, DWORD flags, const std::string& fileNameUtf8);

// The channel's own format; false (and BASS_ERROR_HANDLE) for a bad handle.
bool GetChannelFormat(DWORD channel, int* rate, int* channels);

// Something that sees a channel's float samples at its place in the chain
// (an encoder). write runs on the mixing thread (or the BASS_ChannelGetData
// caller) and must not wait long; channelFreed runs once when the channel is
// freed (or BASS_Free), on the freeing thread, after the last write.
class StreamTap {
public:
    virtual ~StreamTap() = default;
    virtual void write(const float* interleaved, int frames, int channels, int rate) = 0;
    virtual void channelFreed() = 0;
};
// Places a tap in the channel's chain at `priority` (higher runs first; the
// player's gain stage is at -2000000000, so any priority above it taps before
// the gain). Returns a fresh handle naming the tap, 0 with BASS_ERROR_HANDLE.
DWORD AddStreamTap(DWORD channel, std::shared_ptr<StreamTap> tap, int priority);
// Removes it; returns after a write in flight has finished. channelFreed is
// not called. false when the channel or tap is unknown.
bool RemoveStreamTap(DWORD channel, DWORD tapHandle);

} // namespace bass_standin
