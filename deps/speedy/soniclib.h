#pragma once
// The connector between the Speedy analyser and a sonic time-scale stream.
// In plain mode the audio goes straight to sonic at the nominal speed. In
// non-linear mode it is cut into 10 ms buffers kept in a ring; every 10 ms
// a 15 ms mono frame goes to the analyser, and each buffer is handed to
// sonic about 12 steps (120 ms) later, at the speed chosen for it.
//
// Not thread-safe: the owner serialises every call. Everything the writes
// and reads need is allocated before the first write (SpeedyCreateStream,
// SpeedyAllocateBuffers), so a write allocates nothing of its own.
#include <cstdint>

struct SpeedyStream;

// A sonic stream for the rate and channel count with its connector (speed
// 1, plain mode, feedback strength 0.1) and analyser; null on any failure.
SpeedyStream* SpeedyCreateStream(int sampleRate, int channels);
void SpeedyDestroyStream(SpeedyStream* stream);

// 0 = plain sonic time-scaling, 1 = speed fully chosen by the analysis.
void SpeedyEnableNonlinear(SpeedyStream* stream, float factor);
// The nominal speed (also sonic's speed until a step chooses another).
void SpeedySetSpeed(SpeedyStream* stream, float speed);
void SpeedySetPitch(SpeedyStream* stream, float pitch);
// The ring of write buffers and the analysis frame for writes of up to
// maxFramesPerWrite frames: max(14, maxFramesPerWrite / hop + 1) buffers;
// with `report`, says how many and the two frame sizes on the standard
// output (it allocates and may write: never on the mixing thread; a seek
// that rebuilds the stream passes false and does no I/O). false when an
// allocation fails.
bool SpeedyAllocateBuffers(SpeedyStream* stream, int maxFramesPerWrite, bool report = true);
// Grows sonic's own buffers to what writes of up to maxFramesPerWrite
// frames at the lowest speed need, by running silence through it, so that
// later writes and reads do not grow them. The stream is left as new.
void SpeedyReserveOutput(SpeedyStream* stream, int maxFramesPerWrite);

// Interleaved float frames in; in non-linear mode without buffers the
// write does nothing.
void SpeedyWriteFloats(SpeedyStream* stream, const float* samples, int frames);
// Up to maxFrames interleaved float frames out; the count read.
int SpeedyReadFloats(SpeedyStream* stream, float* samples, int maxFrames);
// Frames sonic holds ready to read.
int SpeedyFramesAvailable(SpeedyStream* stream);
// Hands the complete buffers still in the ring to sonic and flushes it; a
// partly filled buffer is dropped.
void SpeedyFlushStream(SpeedyStream* stream);
// Frames handed to sonic so far (on the input's time line).
int64_t SpeedyFramesToSonic(const SpeedyStream* stream);

// One analysis step (run by the writes; exposed for tests).
void SpeedyConnectorStep(SpeedyStream* stream);

// For tests: the speed sonic was last set to, the count of steps that
// handed a buffer to sonic, and the hop and analysis frame sizes.
float SpeedyCurrentSpeed(const SpeedyStream* stream);
int64_t SpeedyBuffersToSonic(const SpeedyStream* stream);
int SpeedySonicBufferSize(const SpeedyStream* stream);
int SpeedyAnalysisFrameSize(const SpeedyStream* stream);
int SpeedyBufferCount(const SpeedyStream* stream);
