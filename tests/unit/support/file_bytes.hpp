// Whole files and little-endian fields in them, for the checks that read binary files back.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  // Not through istreambuf_iterator, which GCC 12 flags as a possible null dereference at -O2.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline std::uint32_t byte_at(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at));
}

inline std::uint32_t u16le(std::string_view bytes, std::size_t at) {
  return byte_at(bytes, at) | byte_at(bytes, at + 1) << 8;
}

inline std::uint32_t u32le(std::string_view bytes, std::size_t at) {
  return u16le(bytes, at) | u16le(bytes, at + 2) << 16;
}
