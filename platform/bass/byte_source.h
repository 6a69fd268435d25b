#pragma once
// Where a decoder's bytes come from: a file, a block of memory, or (network
// streams) a buffer that grows while it downloads. No Win32 in the interface.
#include <cstdint>
#include <memory>
#include <string>

namespace bass_standin {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to `bytes` at the current offset. Returns the count read, 0 at
    // the end of the data, -1 on a read error. A growing source may block until
    // data arrives or the download ends (never on the mixing thread: network
    // decoders read it on a thread of their own).
    virtual int64_t read(void* dst, int64_t bytes) = 0;
    // Absolute seek; false when not possible (not seekable or beyond the data).
    virtual bool seek(int64_t offset) = 0;
    virtual int64_t tell() const = 0;
    // Total size in bytes, -1 when not known (live network stream).
    virtual int64_t size() const = 0;
    virtual bool seekable() const = 0;
};

// A file (wide path), optionally only `length` bytes from `offset` (length 0 =
// to the end). Null with *error set to BASS_ERROR_FILEOPEN when it can't open.
std::shared_ptr<ByteSource> OpenFileByteSource(const std::wstring& path, uint64_t offset,
                                               uint64_t length, int* error);
// A block of the caller's memory (not copied: it must outlive the stream).
std::shared_ptr<ByteSource> OpenMemoryByteSource(const void* data, uint64_t length);

// Reads exactly `bytes` at `offset` (restoring nothing); false when short.
bool ReadAt(ByteSource& src, int64_t offset, void* dst, int64_t bytes);

// Puts a source back where it stood when the scope ends: for reads of our
// own between those of a library that expects the source where it left it.
class KeptPosition {
public:
    explicit KeptPosition(ByteSource& src) : src_(src), at_(src.tell()) {}
    ~KeptPosition() { src_.seek(at_); }
    KeptPosition(const KeptPosition&) = delete;
    KeptPosition& operator=(const KeptPosition&) = delete;

private:
    ByteSource& src_;
    int64_t at_;
};

} // namespace bass_standin
