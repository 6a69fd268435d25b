// The proof that a body is whole, and its resumption (see the header).
#include "common/http/whole_body.h"

#include <chrono>
#include <cwctype>

namespace {

constexpr int kMaxRequests = 4;

using Clock = std::chrono::steady_clock;

// The text is folded to lower case but `word` is not, so `word` must be given in lower case. A
// text that ends inside the word gives false, never a read past its end.
bool StartsWithNoCase(const std::wstring& text, size_t at, const wchar_t* word) {
    for (size_t i = 0; word[i]; ++i)
        if (at + i >= text.size() || std::towlower(text[at + i]) != word[i]) return false;
    return true;
}

// Decimal digits at `at`, moving it past them; false for none or too many.
bool ReadNumber(const std::wstring& text, size_t& at, uint64_t* value) {
    // Stopping at the nineteenth digit keeps the value below 10^18, which fits both uint64_t and
    // the long long that ParseContentRange casts a total to. `value` is left untouched when there
    // are too many digits.
    const size_t start = at;
    uint64_t n = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        if (at - start >= 18) return false;
        n = n * 10 + static_cast<uint64_t>(text[at] - L'0');
        ++at;
    }
    *value = n;
    return at > start;
}

void SkipBlanks(const std::wstring& text, size_t& at) {
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
}

bool IsSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

// Reads left to right and returns early at the first mismatch. Fields may then be filled in while
// `valid` is still false, so callers must test `valid` first.
ContentRange ParseContentRange(const std::wstring& text) {
    ContentRange range;
    size_t at = 0;
    SkipBlanks(text, at);
    if (!StartsWithNoCase(text, at, L"bytes")) return range;
    at += 5;
    SkipBlanks(text, at);
    if (at < text.size() && text[at] == L'*') {
        ++at;
    } else {
        if (!ReadNumber(text, at, &range.first) || at >= text.size() || text[at] != L'-') return range;
        ++at;
        if (!ReadNumber(text, at, &range.last) || range.last < range.first) return range;
        range.hasBytes = true;
    }
    if (at >= text.size() || text[at] != L'/') return range;
    ++at;
    if (at < text.size() && text[at] == L'*') {
        ++at;
        if (!range.hasBytes) return range;  // "bytes */*" names nothing
    } else {
        uint64_t total = 0;
        if (!ReadNumber(text, at, &total)) return range;
        // Positions count from 0, so the last one must be below the total: "bytes 500-999/1000"
        // passes, "bytes 500-999/999" does not.
        if (range.hasBytes && range.last >= total) return range;
        range.total = static_cast<long long>(total);
    }
    SkipBlanks(text, at);
    // Anything left over after the total makes the whole value invalid.
    range.valid = at == text.size();
    return range;
}

std::wstring ValidatorOf(const HttpHead& head) {
    // A weak tag does not promise the same bytes, so a part could not be joined on under it. With
    // neither a strong tag nor a date the result is empty, and FetchWholeBody will not join a part
    // to such bytes.
    if (!head.entityTag.empty() && head.entityTag.compare(0, 2, L"W/") != 0) return head.entityTag;
    return head.lastModified;
}

// Each pass sends one HttpFetch. Its onHead compares the answer with the bytes held and either
// settles the matter or lets the body through to the store. Only a 2xx body that ended with no
// known total leads to another pass. `validator` is a copy because a restarted body replaces it.
WholeBodyResult FetchWholeBody(const HttpRequest& request, HttpBodyStore& store, std::wstring validator) {
    WholeBodyResult out;
    // One deadline for all passes, on a clock that changes to the system time do not move.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(request.totalTimeoutMs);
    // The bytes held ended without anything to say they were all: this
    // request asks for the byte after them.
    bool asking = false;
    for (int n = 0; n < kMaxRequests; ++n) {
        uint64_t held = store.Size();
        // Without a validator a later part could belong to another body, so the bytes are dropped.
        // While asking they stay, since the question may show that they were already everything.
        if (held > 0 && validator.empty() && !asking) {
            if (!store.Restart()) {
                out.failure = "the bytes held could not be dropped";
                return out;
            }
            held = 0;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            out.failure = "out of time";
            out.cut = true;
            out.resumable = !validator.empty() && held > 0;
            out.validator = validator;
            return out;
        }
        HttpRequest r = request;
        r.totalTimeoutMs = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        // With a cap of 100 and 40 bytes held, 60 are left. Without the comparison the unsigned
        // subtraction would wrap to a huge cap once more than the cap is held.
        r.maxBodyBytes = request.maxBodyBytes > held ? request.maxBodyBytes - held : 0;
        // The count held is also the offset of the next byte: 1000 bytes are 0 to 999, so the
        // request starts at 1000. At 0 no range is asked for.
        r.rangeFrom = held;
        r.ifRange = held > 0 ? validator : L"";

        // Reading means that onHead let the body through. The other two stop the request from
        // within onHead, so they have to be looked at before the outcome of HttpFetch.
        enum class Verdict { Reading, Whole, Refused } verdict = Verdict::Reading;
        std::string refusal;
        long long total = -1;  // the whole body's length, when an answer says it
        bool storeFailed = false;
        // Returns false so that onHead can record the reason and stop in one statement.
        const auto refuse = [&](std::string why) {
            verdict = Verdict::Refused;
            refusal = std::move(why);
            return false;
        };
        // Empties the store before the first byte of the new body can be appended, then takes
        // length and validator from the new head. An error page gets no validator, so one that is
        // cut off is never resumable.
        const auto restart = [&](const HttpHead& head) {
            if (!store.Restart()) {
                storeFailed = true;
                return false;
            }
            held = 0;
            total = head.length;
            validator = IsSuccess(head.status) ? ValidatorOf(head) : L"";
            return true;
        };
        r.onHead = [&](const HttpHead& head) {
            const int status = head.status;
            if (held > 0 && status == 416) {
                // A 416 that gives another length means the bytes held are not this body. One
                // without a usable length is taken at its word.
                const ContentRange range = ParseContentRange(head.contentRange);
                if (range.valid && range.total >= 0 && static_cast<uint64_t>(range.total) != held)
                    return refuse("the server's length (" + std::to_string(range.total) + ") is not the " +
                                  std::to_string(held) + " bytes held");
                verdict = Verdict::Whole;  // nothing after the bytes held
                return false;
            }
            if (status == 206) {
                if (held == 0) return refuse("a part of the body (206) came where all of it was asked for");
                const ContentRange range = ParseContentRange(head.contentRange);
                if (head.length == 0 && (!range.valid || !range.hasBytes)) {
                    verdict = Verdict::Whole;  // an empty part: nothing is missing
                    return false;
                }
                if (!range.valid || !range.hasBytes || range.first != held)
                    return refuse("the part sent (" + std::string(range.valid ? "another range" : "no range") +
                                  ") is not the one asked for");
                if (validator.empty()) return refuse("cut off: more of the body is there, and nothing names it");
                // The length of the whole body, not of this part: after "bytes 1000-1499/1500" the
                // store must hold 1500. A "*" leaves -1, which leads to another question.
                total = range.total;
            } else if (IsSuccess(status)) {
                // An answer to the question after an end without a length:
                // its length says whether that was all, and without one only
                // the end of the transfer was left to tell.
                if (asking && (head.length < 0 || static_cast<uint64_t>(head.length) == held)) {
                    // With 1000 bytes held, a length of 1000 or none ends here, while 1200 goes on
                    // to the restart.
                    verdict = Verdict::Whole;
                    return false;
                }
                // The body from its start: a new one, or one without ranges.
                if (!restart(head)) return false;
            } else {
                // A restart here would replace the bytes held with an error page.
                if (asking) return refuse("asked for the rest, the server answered status " + std::to_string(status));
                if (!restart(head)) return false;  // an error page, read as it comes
            }
            // Asked last, so the caller sees only heads whose body would go to the store. `status`
            // keeps its earlier value when the caller refuses.
            if (request.onHead && !request.onHead(head)) return refuse("refused");
            out.status = status;
            return true;
        };
        r.onBody = [&](const char* data, size_t size) {
            if (store.Append(data, size)) return true;
            storeFailed = true;
            return false;
        };
        out.last = HttpFetch(r);
        out.validator = validator;
        // Tested first: a store failure also stops the request, and would otherwise be reported
        // with the request's own failure text.
        if (storeFailed) {
            out.failure = "the body could not be kept";
            return out;
        }
        if (verdict == Verdict::Whole) {
            out.whole = true;
            return out;
        }
        if (verdict == Verdict::Refused) {
            out.failure = refusal;
            return out;
        }
        switch (out.last.outcome) {
        case HttpOutcome::Complete: {
            const uint64_t size = store.Size();
            if (!IsSuccess(out.last.head.status) || total >= 0) {
                // The store's size counts the bytes of earlier passes too, as `total` does. A
                // negative total gets here only with an error page, which counts as whole once it
                // has ended.
                out.whole = total < 0 || size == static_cast<uint64_t>(total);
                if (!out.whole)
                    out.failure = "ended after " + std::to_string(size) + " of " + std::to_string(total) + " bytes";
                return out;
            }
            // "Accept-Ranges: none": only the end of the transfer can tell.
            const std::wstring& ranges = out.last.head.acceptRanges;
            // The size test makes the match exact, as StartsWithNoCase alone would accept any
            // longer word.
            if (ranges.size() == 4 && StartsWithNoCase(ranges, 0, L"none")) {
                out.whole = true;
                return out;
            }
            // The next pass keeps the bytes held, even without a validator, and asks from their
            // end on.
            asking = true;
            continue;
        }
        case HttpOutcome::Broken:
        case HttpOutcome::TimedOut:
            out.failure = out.last.failure;
            out.cut = true;
            // The size is read again, since this pass may have added bytes or restarted the store.
            out.resumable = !validator.empty() && store.Size() > 0;
            return out;
        // The remaining outcomes, such as TooLarge or Stopped, are not marked as cut, so nothing
        // invites the caller to go on from them.
        default: out.failure = out.last.failure; return out;
        }
    }
    // Reached when each pass brought a 2xx body that ended without a total to check it against.
    out.failure = "no end of the body after " + std::to_string(kMaxRequests) + " requests";
    return out;
}
