#pragma once
// A GET whose body counts only when it is known whole, and that goes on
// where an earlier transfer of the same body stopped: for what the player
// keeps (episode files, feeds).
//
// Known whole, for a 2xx answer:
// - by its declared length (a Content-Length, or the total of a 206's
//   Content-Range), all of which arrived;
// - without one (chunks, or a body the connection ends), by asking for the
//   byte after the last one received: a 416 answer, or an empty 206, shows
//   nothing is missing; a 200 with a length says whether that was all; a
//   206 with bytes brings the rest, when a validator says it is of the same
//   body. The end of chunks alone is not taken for the end of the body:
//   Wine's WinINet ends a chunked body without an error at a malformed chunk
//   size as at its last chunk.
// - where the server gives neither a range nor a length (a 200 without a
//   length to that question, or "Accept-Ranges: none"), only the end of the
//   transfer is left, and it is taken for the end of the body.
// An answer that is not 2xx (an error page) is read as it comes.
//
// Resumed: bytes already held are asked for from their end on, with
// "If-Range" on their validator (the strong ETag, else the Last-Modified, of
// the answer they came from): a 206 from there adds to them, a 200 (the body
// has changed, or the server gives no ranges) starts them again. Bytes
// without a validator are never continued. A 206 to a request that asked
// for no range is refused.
//
// Blocking, any thread, as HttpFetch.
#include <cstdint>
#include <string>

#include "common/http/http_request.h"

// Where the body goes, across the requests that complete it. Called on the
// request's own thread while the caller waits.
class HttpBodyStore {
public:
    virtual uint64_t Size() const = 0;  // bytes held
    // Drops the bytes held: the next ones begin the body again.
    virtual bool Restart() = 0;
    virtual bool Append(const char* data, size_t size) = 0;

protected:
    ~HttpBodyStore() = default;
};

// A body held in memory (a feed, a document).
class MemoryBody final : public HttpBodyStore {
public:
    std::string bytes;
    uint64_t Size() const override { return bytes.size(); }
    bool Restart() override {
        bytes.clear();
        return true;
    }
    bool Append(const char* data, size_t size) override {
        bytes.append(data, size);
        return true;
    }
};

struct WholeBodyResult {
    bool whole = false;      // the store holds the whole body
    bool cut = false;        // the transfer broke off, or ran out of time
    // Cut, with bytes held and a validator: a later call given `validator`
    // and the same store goes on from there.
    bool resumable = false;
    std::wstring validator;  // of the bytes held; empty when nothing names them
    int status = 0;          // of the answer that brought the bytes held; 0 when none did
    HttpResult last;         // the last request's result: its head, error and failure
    std::string failure;     // why it is not whole, in English, for the log
};

// `request.onHead`, when set, sees the head of each answer that brings bytes
// of the body, and may refuse it (false); `request.onBody` is not used.
// totalTimeoutMs and maxBodyBytes bound all the requests together. At most
// four requests: the body, the question after it, the rest it brings, and
// one more question.
WholeBodyResult FetchWholeBody(const HttpRequest& request, HttpBodyStore& store, std::wstring validator = L"");

// "bytes <first>-<last>/<total>" or "bytes */<total>"; total -1 for "*".
struct ContentRange {
    bool valid = false;
    bool hasBytes = false;  // a first and last byte were named
    uint64_t first = 0, last = 0;
    long long total = -1;
};
ContentRange ParseContentRange(const std::wstring& text);

// The If-Range value that names the body an answer brings: its ETag unless
// that is weak ("W/"), else its Last-Modified; empty for neither.
std::wstring ValidatorOf(const HttpHead& head);
