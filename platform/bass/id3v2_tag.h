#pragma once
// The size of an ID3v2 tag, the one computation of it in the engine, and the
// fitting of a copy's header to what the copy holds. Pure code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bass/byte_source.h"

namespace bass_standin {

// What a tag's size counts: its 10-byte header and the body it declares (what
// a copy for the tag readers holds), or with the 10-byte footer a v2.4 tag may
// carry besides (what lies before the audio that follows the tag).
enum class Id3v2Extent { HeaderAndBody, WithFooter };

// The bytes of the ID3v2 tag at `head` (`n` bytes there, the first 10 are
// looked at): 0 when there is none ("ID3", version and revision below 0xFF,
// a synchsafe size whose bytes have no top bit set).
uint64_t Id3v2TagSize(const unsigned char* head, size_t n, Id3v2Extent extent);

// The ID3v2 tag at the very start of a source with its footer, 0 when there
// is none; may exceed the source's size (a damaged tag). Leaves the source's
// position anywhere.
int64_t LeadingId3v2Bytes(ByteSource& src);

// An ID3v2 tag copy (header first) whose declared size is more than the copy
// holds, or is no valid size, gets a header declaring only what is there,
// without a footer, so a reader that trusts the header stays inside the block.
void FitId3v2Header(std::string& tag);

} // namespace bass_standin
