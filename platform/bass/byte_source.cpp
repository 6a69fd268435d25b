// File and memory byte sources.
#include "platform/bass/byte_source.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bass.h"

namespace bass_standin {

namespace {

// A seekable source of known size, read from a position; subclasses read
// their medium and follow a seek in it.
class SizedByteSource : public ByteSource {
public:
    explicit SizedByteSource(int64_t size) : size_(size) {}
    bool seek(int64_t offset) override {
        if (offset < 0 || offset > size_) return false;
        if (!moveTo(offset)) return false;
        pos_ = offset;
        return true;
    }
    int64_t tell() const override { return pos_; }
    int64_t size() const override { return size_; }
    bool seekable() const override { return true; }

protected:
    // Places the medium at `offset` (within the size); false when it cannot.
    virtual bool moveTo(int64_t offset) = 0;
    // How much of a read of `bytes` there is left before the end (0 for none).
    int64_t readable(int64_t bytes) const {
        if (bytes <= 0 || pos_ >= size_) return 0;
        return std::min(bytes, size_ - pos_);
    }

    const int64_t size_;
    int64_t pos_ = 0;
};

// Decoders read a file in small pieces (an MPEG frame header, then its
// body): those are served from a block read ahead, so a frame costs no call
// into the system. Reads of a block or more go to the file directly. Seeks
// only move pos_; the file follows at the next read that needs it.
class FileByteSource : public SizedByteSource {
public:
    FileByteSource(HANDLE f, int64_t start, int64_t size)
        : SizedByteSource(size), file_(f), start_(start), block_(size_t(kBlockBytes)) {}
    ~FileByteSource() override { CloseHandle(file_); }
    int64_t read(void* dst, int64_t bytes) override {
        bytes = readable(bytes);
        char* out = static_cast<char*>(dst);
        int64_t total = 0;
        while (total < bytes) {
            if (pos_ >= blockAt_ && pos_ < blockAt_ + blockBytes_) {
                const int64_t n = std::min(bytes - total, blockAt_ + blockBytes_ - pos_);
                std::memcpy(out + total, block_.data() + (pos_ - blockAt_), size_t(n));
                total += n;
                pos_ += n;
                continue;
            }
            if (bytes - total >= kBlockBytes) {
                const int64_t got = readFile(pos_, out + total, bytes - total);
                if (got < 0) return total ? total : -1;
                if (got == 0) break;
                total += got;
                pos_ += got;
                continue;
            }
            const int64_t got = fillBlock();
            if (got < 0) return total ? total : -1;
            if (got == 0) break;
        }
        return total;
    }

private:
    static constexpr int64_t kBlockBytes = 64 * 1024;

    bool moveTo(int64_t) override { return true; }

    // Reads the block that starts at pos_; its byte count (0 at the end, -1 on an error).
    int64_t fillBlock() {
        blockBytes_ = 0;
        const int64_t got = readFile(pos_, block_.data(), std::min(kBlockBytes, size_ - pos_));
        blockAt_ = pos_;
        blockBytes_ = std::max<int64_t>(got, 0);
        return got;
    }

    // Up to `bytes` at `offset` of the data; the count, -1 on an error. The
    // file pointer is moved only when the reads are not in sequence (a read
    // that names its offset costs Wine a call to its server).
    int64_t readFile(int64_t offset, char* dst, int64_t bytes) {
        if (offset != filePos_) {
            LARGE_INTEGER to;
            to.QuadPart = start_ + offset;
            if (!SetFilePointerEx(file_, to, nullptr, FILE_BEGIN)) return -1;
            filePos_ = offset;
        }
        int64_t total = 0;
        while (total < bytes) {
            DWORD chunk = DWORD(std::min<int64_t>(bytes - total, 1 << 24)), got = 0;
            if (!ReadFile(file_, dst + total, chunk, &got, nullptr)) {
                filePos_ = -1;   // unknown now
                return total ? total : -1;
            }
            if (got == 0) break;
            total += got;
            filePos_ += got;
        }
        return total;
    }

    HANDLE file_;
    int64_t start_;
    int64_t filePos_ = -1;        // data offset of the file pointer, -1 when not known
    std::vector<char> block_;     // read ahead of pos_ (sized here: a playing stream reads on the mixing thread)
    int64_t blockAt_ = 0;         // data offset of block_[0]
    int64_t blockBytes_ = 0;      // valid bytes in block_
};

class MemoryByteSource : public SizedByteSource {
public:
    MemoryByteSource(const unsigned char* d, int64_t n) : SizedByteSource(n), data_(d) {}
    int64_t read(void* dst, int64_t bytes) override {
        bytes = readable(bytes);
        if (bytes == 0) return 0;
        std::memcpy(dst, data_ + pos_, size_t(bytes));
        pos_ += bytes;
        return bytes;
    }

private:
    bool moveTo(int64_t) override { return true; }

    const unsigned char* data_;
};

} // namespace

std::shared_ptr<ByteSource> OpenFileByteSource(const std::wstring& path, uint64_t offset, uint64_t length, int* error) {
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        if (error) *error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(f, &size) || int64_t(offset) > size.QuadPart) {
        CloseHandle(f);
        if (error) *error = BASS_ERROR_FILEOPEN;
        return nullptr;
    }
    int64_t avail = size.QuadPart - int64_t(offset);
    if (length > 0 && int64_t(length) < avail) avail = int64_t(length);
    auto src = std::make_shared<FileByteSource>(f, int64_t(offset), avail);
    src->seek(0);
    return src;
}

std::shared_ptr<ByteSource> OpenMemoryByteSource(const void* data, uint64_t length) {
    return std::make_shared<MemoryByteSource>(static_cast<const unsigned char*>(data), int64_t(length));
}

bool ReadAt(ByteSource& src, int64_t offset, void* dst, int64_t bytes) {
    if (!src.seek(offset)) return false;
    int64_t got = 0;
    while (got < bytes) {
        int64_t r = src.read(static_cast<char*>(dst) + got, bytes - got);
        if (r <= 0) return false;
        got += r;
    }
    return true;
}

} // namespace bass_standin
