#pragma once
// A decoder turns a ByteSource into interleaved 32-bit float frames. The
// built-in ones (WAV, MP3, Ogg Vorbis, Opus, FLAC) are tried in turn by
// OpenBuiltinDecoder; other decoders (network formats, AAC, MIDI) are made by
// their own code and handed to CreateDecoderStream (engine.h).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/bass/byte_source.h"
#include "platform/bass/tag_store.h"

namespace bass_standin {

// What a decoder may tell its stream while it runs (any thread).
class DecoderEvents {
public:
    virtual ~DecoderEvents() = default;
    // Fires the channel's syncs of a BASS_SYNC_* type (BASS_SYNC_META when new
    // metadata arrived, BASS_SYNC_DOWNLOAD when the download completed). The
    // callbacks run later on the engine's sync thread.
    virtual void fireSync(DWORD syncType, DWORD data) = 0;
};

constexpr int kDecoderStalled = -2;

class Decoder {
public:
    virtual ~Decoder() = default;
    virtual int rate() const = 0;       // Hz
    virtual int channels() const = 0;   // 1..8
    // Exact length in frames, -1 when not known (live stream).
    virtual int64_t lengthFrames() const = 0;
    // Decodes up to `frames` frames into `out` (frames * channels floats).
    // Returns the count (may be fewer), 0 at the end, -1 on a decode error,
    // kDecoderStalled when no data are there yet but more will come (a network
    // buffer running dry): the stream then plays silence and reports
    // BASS_ACTIVE_STALLED until data arrive.
    // Called with the stream's processing lock held, on one thread at a time.
    virtual int read(float* out, int frames) = 0;
    // Moves to an exact frame; false when not possible.
    virtual bool seek(int64_t frame) = 0;
    virtual DWORD ctype() const = 0;          // BASS_CTYPE_*
    virtual int originalBits() const { return 0; }
    // Average bit rate in kbit/s (0 = unknown) and whether it varies.
    virtual double bitrateKbps() const { return 0; }
    virtual bool variableBitrate() const { return false; }
    // BASS_StreamGetFilePosition for a mode the decoder knows (a network
    // body's download); false for the others.
    virtual bool filePosition(DWORD mode, uint64_t* value) const { (void)mode; (void)value; return false; }
    // Tags: the decoder fills `tags` during open and may update them later.
    TagStore tags;
    // The block of a type handed to BASS_ChannelGetTags (a decoder may keep
    // some blocks elsewhere, e.g. where a download thread sets them).
    virtual const char* tag(DWORD type) { return tags.get(type); }
    // Set by the stream before the first read; null before that.
    DecoderEvents* events = nullptr;
};

// Opens one of the built-in formats; null with *error = BASS_ERROR_FILEFORM
// when none recognises the data (BASS_ERROR_FILEOPEN on a read error).
std::unique_ptr<Decoder> OpenBuiltinDecoder(std::shared_ptr<ByteSource> src, int* error);

// What the add-ons open from a plain file stream: MIDI (default SoundFont).
// Null with *error: BASS_ERROR_FILEFORM when it is no MIDI file, else the
// add-on's own error (e.g. BASS_ERROR_CODEC).
std::unique_ptr<Decoder> OpenAddOnFileDecoder(const std::wstring& path, int* error);

// The individual openers (each returns null when the data is not its format;
// the source may be left anywhere).
std::unique_ptr<Decoder> OpenWavDecoder(std::shared_ptr<ByteSource> src, int* error);
std::unique_ptr<Decoder> OpenFlacDecoder(std::shared_ptr<ByteSource> src, int* error);
std::unique_ptr<Decoder> OpenOggVorbisDecoder(std::shared_ptr<ByteSource> src, int* error);
std::unique_ptr<Decoder> OpenOpusDecoder(std::shared_ptr<ByteSource> src, int* error);
std::unique_ptr<Decoder> OpenMp3Decoder(std::shared_ptr<ByteSource> src, int* error);

// Reads the tags that sit around the audio data of a seekable source: ID3v2 at
// the start, ID3v1 and APE at the end. Fills `tags`; returns the byte count
// of the ID3v2 tag at the start (0 when none), so decoders can skip it.
int64_t ReadFileEdgeTags(ByteSource& src, TagStore& tags);

// Where the audio data of a seekable source ends: before an ID3v1 tag and an
// APE tag at its end (-1 when the size is not known).
int64_t AudioEndBeforeTags(ByteSource& src);

} // namespace bass_standin
