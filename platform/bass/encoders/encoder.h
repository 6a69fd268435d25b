#pragma once
// An encoder tapping a channel: the tap copies the channel's float samples
// into a ring on the mixing thread, a worker thread of the encoder hands them
// to a format back end (WAV, MP3, OGG, FLAC) that writes the file. Stopping
// (BASS_Encode_Stop, or the channel being freed) drains the ring, finalises
// the file and ends the worker. A write that fails (a full disk) ends the
// encoder there: its file keeps what was written, with headers that match,
// and BASS_Encode_IsActive reads BASS_ACTIVE_STOPPED from then on.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace bassenc {

// A file format. Created and opened on the caller's thread; encode and
// finish then run on the encoder's worker thread only.
class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    // Whole frames of interleaved floats (full scale +-1). false on a write or
    // encoder error: the encoder then stops, and finish follows at once.
    virtual bool encode(const float* interleaved, int frames) = 0;
    // Flushes the encoder, finalises headers and closes the file; after a
    // failed encode, leaves the file readable with what was written whole.
    virtual bool finish() = 0;
};

// A back end writing one output file it owns from construction (or start) on.
// The file is closed by finish, else when the back end is destroyed, after
// the derived class has released its encoder.
class FileBackend : public EncoderBackend {
public:
    ~FileBackend() override {
        if (file_) fclose(file_);
    }
    // Hands the file back to the caller (a back end that failed to start).
    void detach() { file_ = nullptr; }

protected:
    explicit FileBackend(FILE* file = nullptr) : file_(file) {}
    // Ends finish: closes the file; true when the writing and the close both succeeded.
    bool closeFile(bool wroteAll) {
        const bool ok = (fclose(file_) == 0) && wroteAll;
        file_ = nullptr;
        return ok;
    }

    FILE* file_;
};

// What a factory returns for a back end it has tried to start: the back end
// when it started; else null, the file handed back first, as StartEncoder
// closes and removes it.
template <typename Backend>
std::unique_ptr<EncoderBackend> KeptIfStarted(std::unique_ptr<Backend> backend, bool started) {
    if (started) return backend;
    backend->detach();
    return nullptr;
}

// Starts an encoder on `channel` with a back end made for the channel's
// format; returns the encoder handle or 0 with the thread's BASS error set.
// `flags` are the BASS_Encode_* flags (BASS_ENCODE_AUTOFREE is honoured here).
using BackendFactory = std::unique_ptr<EncoderBackend> (*)(FILE* file, int rate, int channels,
                                                           DWORD flags, const std::string& options,
                                                           int* error);
DWORD StartEncoder(DWORD channel, const void* options, DWORD flags, const void* fileName,
                   BackendFactory factory);

// Opens the output file (wide path with BASS_UNICODE, else ANSI); null when it
// cannot be created.
FILE* OpenOutputFile(const void* fileName, DWORD flags);

} // namespace bassenc
