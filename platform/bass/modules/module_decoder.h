#pragma once
// Tracker modules (MOD, S3M, XM, IT, MTM and UMX-packed modules) through
// libopenmpt, played once from the first order, rendered at 44100 Hz stereo.
#include <memory>

#include "platform/bass/byte_source.h"
#include "platform/bass/decoder.h"

namespace bassmodules {

// Null with *error = BASS_ERROR_FILEFORM when the source is none of those
// formats or is damaged; BASS_ERROR_MEM when memory ran out.
std::unique_ptr<bass_standin::Decoder> OpenModuleDecoder(std::shared_ptr<bass_standin::ByteSource> src,
                                                        int* error);

} // namespace bassmodules
