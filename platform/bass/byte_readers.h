#pragma once
// Fixed-size integers read from file bytes, little- and big-endian: the one
// place the engine's format and tag parsers take them from. Pure code.
#include <cstddef>
#include <cstdint>

namespace bass_standin {

inline uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le24(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline uint32_t Le32(const unsigned char* p) { return Le24(p) | uint32_t(p[3]) << 24; }
inline uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

inline uint16_t Be16(const unsigned char* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be24(const unsigned char* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]); }
inline uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | Be24(p + 1); }
inline uint64_t Be64(const unsigned char* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

// The same from the bytes of a std::string or a char buffer.
inline const unsigned char* Bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

} // namespace bass_standin
