// Build-time tool: takes the one PNG picture out of icon.ico and writes its pixels as 256 x 256
// straight RGBA, rows top to bottom, for the build to embed as the default window icon. Reading
// the .ico rather than icon.png keeps the window icon tied to the picture the executable's icon
// resource carries.
//
// With --png it scales the 256 x 256 icon.png down to one of the smaller theme-icon sizes, so
// every size a desktop picks is the same picture rather than a redrawing that could drift.
//
//     decode_icon <icon.ico> <out.rgba>
//     decode_icon --png <icon.png> <side> <out.png>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace {

constexpr std::uint32_t kSide = 256;
constexpr std::size_t kIconDirSize = 6;
constexpr std::size_t kIconDirEntrySize = 16;

std::uint16_t read_u16le(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t read_u32le(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_u16le(bytes, at)) |
         static_cast<std::uint32_t>(read_u16le(bytes, at + 2)) << 16;
}

shell::Result<std::string> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return shell::make_error(std::string("cannot open ") + path);
  }
  // Through a string stream rather than istreambuf_iterator, which GCC 12 flags as a possible
  // null dereference at -O2.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad() || bytes.bad()) {
    return shell::make_error(std::string("cannot read ") + path);
  }
  return std::move(bytes).str();
}

// The icon file must hold exactly one 256 x 256 PNG entry: a second picture would leave it
// open which one the window shows.
shell::Result<std::string_view> png_of_icon(std::string_view ico) {
  if (ico.size() < kIconDirSize + kIconDirEntrySize) {
    return shell::make_error("icon file too short");
  }
  if (read_u16le(ico, 0) != 0 || read_u16le(ico, 2) != 1) {
    return shell::make_error("not an icon file");
  }
  if (read_u16le(ico, 4) != 1) {
    return shell::make_error("icon file must hold exactly one image");
  }
  const std::size_t entry = kIconDirSize;
  if (ico[entry] != 0 || ico[entry + 1] != 0) {
    return shell::make_error("icon image is not 256 x 256");
  }
  const std::uint32_t size = read_u32le(ico, entry + 8);
  const std::uint32_t offset = read_u32le(ico, entry + 12);
  if (offset > ico.size() || size > ico.size() - offset) {
    return shell::make_error("icon image lies outside the file");
  }
  std::string_view png = ico.substr(offset, size);
  if (png.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(png.data()), 0, 8) != 0) {
    return shell::make_error("icon image is not a PNG");
  }
  return png;
}

shell::Result<std::vector<unsigned char>> decode_rgba(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    return shell::make_error(std::string("PNG: ") + image.message);
  }
  if (image.width != kSide || image.height != kSide) {
    png_image_free(&image);
    return shell::make_error("PNG is not 256 x 256");
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(std::size_t{kSide} * kSide * 4);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    return shell::make_error(std::string("PNG: ") + image.message);
  }
  return pixels;
}

shell::Status write_file(const char* path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    return shell::make_error(std::string("cannot write ") + path);
  }
  return shell::Status::success();
}

// The weight each source column (or row) has in each destination column: the length of their
// overlap when the destination's pixels are laid over the source's, so every source pixel counts
// exactly once in total (area averaging; no ringing, no pixel dropped at non-integer ratios).
std::vector<double> overlap_weights(std::uint32_t side) {
  std::vector<double> weights(std::size_t{side} * kSide, 0.0);
  const double step = static_cast<double>(kSide) / side;
  for (std::uint32_t to = 0; to < side; ++to) {
    const double begin = to * step;
    const double end = begin + step;
    for (std::uint32_t from = 0; from < kSide; ++from) {
      const double overlap = std::min(end, from + 1.0) - std::max(begin, static_cast<double>(from));
      if (overlap > 0.0) {
        weights[std::size_t{to} * kSide + from] = overlap / step;
      }
    }
  }
  return weights;
}

// Colours are averaged weighted by their alpha, so the transparent pixels around the tile (black
// with alpha 0) do not darken its antialiased edge. Rows first, then columns, on alpha-weighted
// sums.
std::vector<unsigned char> scale_rgba(const std::vector<unsigned char>& pixels,
                                      std::uint32_t side) {
  const std::vector<double> weights = overlap_weights(side);
  std::vector<double> rows(std::size_t{kSide} * side * 4, 0.0);
  for (std::uint32_t sy = 0; sy < kSide; ++sy) {
    for (std::uint32_t x = 0; x < side; ++x) {
      double* sums = &rows[(std::size_t{sy} * side + x) * 4];
      for (std::uint32_t sx = 0; sx < kSide; ++sx) {
        const double w = weights[std::size_t{x} * kSide + sx];
        const unsigned char* source = &pixels[(std::size_t{sy} * kSide + sx) * 4];
        const double alpha = w * source[3];
        sums[0] += alpha * source[0];
        sums[1] += alpha * source[1];
        sums[2] += alpha * source[2];
        sums[3] += alpha;
      }
    }
  }
  std::vector<unsigned char> scaled(std::size_t{side} * side * 4);
  for (std::uint32_t y = 0; y < side; ++y) {
    for (std::uint32_t x = 0; x < side; ++x) {
      double sums[4] = {0.0, 0.0, 0.0, 0.0};
      for (std::uint32_t sy = 0; sy < kSide; ++sy) {
        const double w = weights[std::size_t{y} * kSide + sy];
        const double* row = &rows[(std::size_t{sy} * side + x) * 4];
        for (int channel = 0; channel < 4; ++channel) {
          sums[channel] += w * row[channel];
        }
      }
      unsigned char* target = &scaled[(std::size_t{y} * side + x) * 4];
      for (int channel = 0; channel < 3; ++channel) {
        target[channel] =
            sums[3] > 0.0 ? static_cast<unsigned char>(std::lround(sums[channel] / sums[3])) : 0;
      }
      target[3] = static_cast<unsigned char>(std::lround(sums[3]));
    }
  }
  return scaled;
}

shell::Status write_png(const char* path, const std::vector<unsigned char>& pixels,
                        std::uint32_t side) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = side;
  image.height = side;
  image.format = PNG_FORMAT_RGBA;
  if (png_image_write_to_file(&image, path, 0, pixels.data(), 0, nullptr) == 0) {
    return shell::make_error(std::string("PNG: ") + image.message);
  }
  return shell::Status::success();
}

shell::Status scale_icon(const char* png_path, std::uint32_t side, const char* out_path) {
  auto png = read_file(png_path);
  if (!png) {
    return png.error();
  }
  auto pixels = decode_rgba(*png);
  if (!pixels) {
    return pixels.error();
  }
  return write_png(out_path, scale_rgba(*pixels, side), side);
}

shell::Status decode_icon(const char* ico_path, const char* rgba_path) {
  auto ico = read_file(ico_path);
  if (!ico) {
    return ico.error();
  }
  auto png = png_of_icon(*ico);
  if (!png) {
    return png.error();
  }
  auto pixels = decode_rgba(*png);
  if (!pixels) {
    return pixels.error();
  }
  return write_file(rgba_path, *pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string_view(argv[1]) == "--png") {
    char* end = nullptr;
    const unsigned long side = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || side == 0 || side > kSide) {
      std::fprintf(stderr, "decode_icon: side must be 1 to %u, not %s\n", kSide, argv[3]);
      return 2;
    }
    if (auto status = scale_icon(argv[2], static_cast<std::uint32_t>(side), argv[4]); !status) {
      std::fprintf(stderr, "decode_icon: %s: %s\n", argv[2], status.error().message.c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: decode_icon <icon.ico> <out.rgba>\n"
               "       decode_icon --png <icon.png> <side> <out.png>\n",
               stderr);
    return 2;
  }
  if (auto status = decode_icon(argv[1], argv[2]); !status) {
    std::fprintf(stderr, "decode_icon: %s: %s\n", argv[1], status.error().message.c_str());
    return 1;
  }
  return 0;
}
