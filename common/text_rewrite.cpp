/*
 * Builds rewritten copies of a text in one forward pass. Replacing has two paths, chosen by the
 * lengths of the two strings: one appends to a new string, the other compacts a copy in place. Tag
 * replacement copies the stretches between tags.
 */
#include "common/text_rewrite.h"

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
    // An empty `from` would match again and again without moving `at`, and the loop below would
    // not end.
    if (from.empty()) return std::wstring(text);
    if (to.size() >= from.size()) {
        std::wstring out;
        out.reserve(text.size());
        size_t at = 0;
        for (size_t match = text.find(from); match != std::wstring_view::npos; match = text.find(from, at)) {
            out.append(text.substr(at, match - at));
            out.append(to);
            at = match + from.size();
        }
        out.append(text.substr(at));
        return out;
    }
    // Compacts a copy: out[0, write) is done, out[read, end) is still to be
    // read. A match is consumed and its replacement written just before the
    // new read position, where it is read again.
    std::wstring out(text);
    size_t write = 0, read = 0;
    const size_t end = out.size();
    while (read < end) {
        if (out[read] == from[0] && end - read >= from.size() &&
            std::wstring_view(out).substr(read, from.size()) == from) {
            // Replacing "ab" with "a" in "abb": read moves to 1, the "a" is written there, and
            // "ab" matches again at 1, so the result is "a".
            read += from.size() - to.size();
            out.replace(read, to.size(), to);
            continue;
        }
        // Units already kept are not searched again: removing "ab" from "aabb" leaves "ab".
        out[write++] = out[read++];
    }
    out.resize(write);
    return out;
}

std::wstring ReplaceTagsStartingWith(std::wstring_view text, std::wstring_view opener, std::wstring_view replacement) {
    std::wstring out;
    out.reserve(text.size());
    size_t at = 0;
    for (;;) {
        const size_t open = opener.empty() ? std::wstring_view::npos : text.find(opener, at);
        const size_t close = open == std::wstring_view::npos ? open : text.find(L'>', open + opener.size());
        if (close == std::wstring_view::npos) break;
        out.append(text.substr(at, open - at));
        out.append(replacement);
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::wstring RemoveTags(std::wstring_view text) { return ReplaceTagsStartingWith(text, L"<", L""); }
