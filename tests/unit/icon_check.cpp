// The default window icon must be exactly the decoded picture of icons/icon.ico, and the three
// committed icon files must carry that one picture.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "embedded/zentrova_icon_rgba.hpp"
#include "support/file_bytes.hpp"

namespace {

const std::string kIcons = std::string(ZENTROVA_SOURCE_DIR) + "/icons/";

// Reads four bytes big-endian through byte_at, for the icns lengths. The ico fields are
// little-endian and use u16le and u32le.
std::uint32_t u32be(std::string_view b, std::size_t at) {
  return byte_at(b, at) << 24 | byte_at(b, at + 1) << 16 | byte_at(b, at + 2) << 8 |
         byte_at(b, at + 3);
}

// The PNG that the one directory entry of the .ico points at.
std::string_view png_of_ico(std::string_view ico) {
  // An ico has a 6-byte header, then 16-byte entries in which offset 8 holds the data size and
  // offset 12 holds the data offset. With one entry the data starts at 22, as the second test
  // checks.
  return ico.substr(u32le(ico, 6 + 12), u32le(ico, 6 + 8));
}

// Failures are reported through ADD_FAILURE with an empty vector returned, so the size assertions
// in the caller fail instead of reading missing pixels.
std::vector<unsigned char> decode_rgba(std::string_view png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  EXPECT_EQ(image.width, 256u);
  EXPECT_EQ(image.height, 256u);
  image.format = PNG_FORMAT_RGBA;
  // 256 × 256 pixels at 4 bytes each is 262144 bytes, the size both vectors are asserted to have.
  std::vector<unsigned char> pixels(std::size_t{image.width} * image.height * 4);
  // A stride of 0 lets libpng compute the row length. No background or colormap is needed for
  // RGBA.
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    ADD_FAILURE() << image.message;
    return {};
  }
  return pixels;
}

TEST(WindowIcon, EmbeddedPixelsAreTheDecodedPictureOfTheIcoFile) {
  const std::string ico = read_file(kIcons + "icon.ico");
  const std::string_view png = png_of_ico(ico);
  // Colour type 6 at bit depth 8 is stored as straight RGBA, so decoding to RGBA converts nothing.
  ASSERT_GE(png.size(), 26u);
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  // In a PNG, 8 signature bytes, a 4-byte chunk length and the 4-byte type put IHDR's data at 16.
  // Width and height take 16 to 23, so bit depth sits at byte 24 and colour type at 25.
  EXPECT_EQ(byte_at(png, 24), 8u) << "bit depth";
  EXPECT_EQ(byte_at(png, 25), 6u) << "colour type";

  const std::vector<unsigned char> decoded = decode_rgba(png);
  const std::string_view embedded = zentrova_icon_rgba();
  ASSERT_EQ(embedded.size(), 262144u);
  ASSERT_EQ(decoded.size(), 262144u);
  // Each embedded char is cast to unsigned char, so the comparison holds whether char is signed or
  // not.
  EXPECT_TRUE(
      std::equal(decoded.begin(), decoded.end(), embedded.begin(),
                 [](unsigned char d, char e) { return d == static_cast<unsigned char>(e); }))
      << "embedded pixels differ from the decoded icon";
}

TEST(WindowIcon, IcoPngAndIcnsCarryTheSamePicture) {
  const std::string png = read_file(kIcons + "icon.png");
  const std::string ico = read_file(kIcons + "icon.ico");
  const std::string icns = read_file(kIcons + "icon.icns");
  // 22 bytes cover the ico header and one entry, and 16 cover the icns header and one element
  // header, so every fixed offset read below lies inside the file.
  ASSERT_GE(ico.size(), 22u);
  ASSERT_GE(icns.size(), 16u);

  struct Field {
    const char* name;
    std::uint32_t actual;
    std::uint32_t expected;
  };
  // Together the fields require one 256 × 256, 32-bit ico entry at offset 22 holding exactly
  // icon.png's bytes, and an icns made of one element that wraps the same bytes.
  const Field fields[] = {
      {"ico reserved", u16le(ico, 0), 0},
      {"ico type", u16le(ico, 2), 1},
      {"ico image count", u16le(ico, 4), 1},
      {"ico width (0 means 256)", byte_at(ico, 6), 0},
      {"ico height (0 means 256)", byte_at(ico, 7), 0},
      {"ico colour count", byte_at(ico, 8), 0},
      {"ico entry reserved", byte_at(ico, 9), 0},
      {"ico planes", u16le(ico, 10), 1},
      {"ico bits per pixel", u16le(ico, 12), 32},
      {"ico image size", u32le(ico, 14), static_cast<std::uint32_t>(png.size())},
      {"ico image offset", u32le(ico, 18), 22},
      {"ico file size", static_cast<std::uint32_t>(ico.size()),
       static_cast<std::uint32_t>(22 + png.size())},
      {"icns length", u32be(icns, 4), static_cast<std::uint32_t>(icns.size())},
      {"icns element length", u32be(icns, 12), static_cast<std::uint32_t>(8 + png.size())},
      {"icns file size", static_cast<std::uint32_t>(icns.size()),
       static_cast<std::uint32_t>(16 + png.size())},
  };
  for (const Field& field : fields) {
    EXPECT_EQ(field.actual, field.expected) << field.name;
  }
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // An icns element is a 4-byte type and a 4-byte length, so its data starts at 16, as the file
  // size field requires.
  EXPECT_EQ(icns.substr(8, 4), "ic08") << "the 256 x 256 element";
  // Both comparisons are byte-exact, so all three files must share one encoding of the picture,
  // not just the same pixels.
  EXPECT_EQ(png_of_ico(ico), png);
  EXPECT_EQ(std::string_view(icns).substr(16), png);
}

}  // namespace
