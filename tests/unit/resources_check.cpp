// Reads the compiled Windows resource file (.res: a sequence of resource headers, each followed by
// its data) back and checks every resource the executable is to carry.

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/file_bytes.hpp"

namespace {

// Standard Windows resource type ordinals and the language identifier, compared against the
// numeric type, name and language fields read from each entry.
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtGroupIcon = 14;
constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kRtManifest = 24;
constexpr std::uint32_t kEnglishUs = 1033;

// Rounds up to the next multiple of four, for example 13 to 16, while 16 stays 16.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// A NUL-terminated UTF-16LE text starting at `at`; the texts here are all ASCII.
std::pair<std::string, std::size_t> utf16_text(std::string_view b, std::size_t at) {
  // Reads two-byte units until a zero unit and returns the text with the offset just past that
  // zero; bytes 41 00 00 00 at offset 10 give ("A", 14). Units of 0x80 and above become '?'.
  // Reading past the end throws, because byte_at uses string_view::at.
  std::string text;
  for (;; at += 2) {
    const std::uint32_t unit = u16le(b, at);
    if (unit == 0) {
      return {text, at + 2};
    }
    text += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
}

// A resource type or name: either an ordinal (0xFFFF followed by the number) or a text.
struct NameOrId {
  // id stays 0 for a text name, so the defaulted comparison tells ordinals and texts apart through
  // both fields.
  std::uint32_t id = 0;
  std::string text;
  bool operator==(const NameOrId&) const = default;
};

std::pair<NameOrId, std::size_t> name_or_id(std::string_view b, std::size_t at) {
  // An ordinal takes four bytes: the 0xFFFF marker, then the 16-bit number, so FF FF 03 00 gives
  // id 3, and the next field starts at at + 4.
  if (u16le(b, at) == 0xFFFF) {
    return {NameOrId{u16le(b, at + 2), {}}, at + 4};
  }
  auto [text, next] = utf16_text(b, at);
  return {NameOrId{0, text}, next};
}

struct Resource {
  NameOrId type;
  NameOrId name;
  std::uint32_t language = 0;
  std::string data;
};

// Each entry holds DataSize and HeaderSize, then the type and name, padding to four bytes and 16
// fixed bytes, and then its data. The empty first entry has two four-byte ordinals, so its header
// is 8 + 4 + 4 + 16 = 32 bytes.
std::vector<Resource> read_res(std::string_view file) {
  std::vector<Resource> resources;
  std::size_t at = 0;
  while (at < file.size()) {
    const std::uint32_t data_size = u32le(file, at);
    const std::uint32_t header_size = u32le(file, at + 4);
    auto [type, after_type] = name_or_id(file, at + 8);
    auto [name, after_name] = name_or_id(file, after_type);
    const std::size_t fixed = align4(after_name);
    // DataVersion (4), MemoryFlags (2), LanguageId (2), Version (4), Characteristics (4).
    if (fixed + 16 != at + header_size) {
      throw std::runtime_error("resource header size does not match its fields");
    }
    // The language is at fixed + 6, after DataVersion and MemoryFlags. substr stops at the end of
    // the file, so short data shows up in the size check below instead of throwing.
    Resource resource{type, name, u16le(file, fixed + 6),
                      std::string(file.substr(at + header_size, data_size))};
    if (resource.data.size() != data_size) {
      throw std::runtime_error("resource data runs past the end of the file");
    }
    resources.push_back(std::move(resource));
    // Each entry's data is padded, so the next header starts at the next multiple of four.
    at = align4(at + header_size + data_size);
  }
  return resources;
}

class CompiledResources : public testing::Test {
 protected:
  // The file is parsed once for the whole suite. A parse error makes every test in the suite fail.
  static void SetUpTestSuite() { resources_ = read_res(read_file(ZENTROVA_RESOURCES_RES)); }

  // Only entries whose type and name are both ordinals can match, since the text must be empty.
  // The first match wins, and a missing resource throws, which fails the calling test.
  static const Resource& find(std::uint32_t type, std::uint32_t id) {
    for (const Resource& resource : resources_) {
      if (resource.type == NameOrId{type, {}} && resource.name == NameOrId{id, {}}) {
        return resource;
      }
    }
    throw std::runtime_error("no resource of type " + std::to_string(type) + " and id " +
                             std::to_string(id));
  }

  static std::vector<Resource> resources_;
};

std::vector<Resource> CompiledResources::resources_;

// A function-local static, so the committed PNG is read from the source tree only on first use.
const std::string& icon_png() {
  static const std::string png = read_file(std::string(ZENTROVA_SOURCE_DIR) + "/icons/icon.png");
  return png;
}

struct Field {
  const char* name;
  std::uint32_t actual;
  std::uint32_t expected;
};

// One non-fatal expectation per field, so every mismatch is reported, labelled with its field
// name, instead of stopping at the first.
void expect_fields(const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    EXPECT_EQ(field.actual, field.expected) << field.name;
  }
}

// The comparison covers both order and content, so an extra, missing or reordered resource, or a
// wrong language, fails it.
TEST_F(CompiledResources, HoldsExactlyTheFourResourcesInUsEnglish) {
  struct Entry {
    std::uint32_t type;
    std::uint32_t id;
    std::uint32_t language;
    bool operator==(const Entry&) const = default;
  };
  // The .res format opens with an empty entry (type 0, name 0) that marks the file as 32-bit.
  const std::vector<Entry> expected = {{0, 0, 0},
                                       {kRtIcon, 1, kEnglishUs},
                                       {kRtGroupIcon, 32512, kEnglishUs},
                                       {kRtVersion, 1, kEnglishUs},
                                       {kRtManifest, 1, kEnglishUs}};
  std::vector<Entry> actual;
  for (const Resource& resource : resources_) {
    EXPECT_TRUE(resource.type.text.empty() && resource.name.text.empty())
        << "named resource " << resource.type.text << "/" << resource.name.text;
    actual.push_back({resource.type.id, resource.name.id, resource.language});
  }
  EXPECT_EQ(actual, expected);
  EXPECT_TRUE(resources_.at(0).data.empty());
}

TEST_F(CompiledResources, IconIsTheCommittedPng) {
  const std::string& png = find(kRtIcon, 1).data;
  EXPECT_EQ(png, icon_png());
  // 26 bytes reach the colour type byte at offset 25: an 8-byte signature, the 4-byte chunk
  // length, "IHDR" at 12, then the width at 16, the height at 20, the bit depth at 24 and the
  // colour type at 25, all read big-endian as PNG requires.
  ASSERT_GE(png.size(), 26u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  auto be32 = [&](std::size_t at) {
    return byte_at(png, at) << 24 | byte_at(png, at + 1) << 16 | byte_at(png, at + 2) << 8 |
           byte_at(png, at + 3);
  };
  expect_fields({{"width", be32(16), 256},
                 {"height", be32(20), 256},
                 {"bit depth", byte_at(png, 24), 8},
                 {"colour type (RGBA)", byte_at(png, 25), 6}});
}

TEST_F(CompiledResources, GroupIconHasOneEntryPointingAtIconOne) {
  const std::string& group = find(kRtGroupIcon, 32512).data;
  // A 6-byte directory header plus exactly one 14-byte entry.
  ASSERT_EQ(group.size(), 6u + 14u);
  // A width and height of 0 stand for 256, which matches the PNG's 256 by 256 checked above. The
  // byte count must equal the PNG's file size, and icon id 1 is the entry that find(kRtIcon, 1)
  // returns.
  expect_fields(
      {{"reserved", u16le(group, 0), 0},
       {"type", u16le(group, 2), 1},
       {"count", u16le(group, 4), 1},
       {"width (0 means 256)", byte_at(group, 6), 0},
       {"height (0 means 256)", byte_at(group, 7), 0},
       {"colour count", byte_at(group, 8), 0},
       {"entry reserved", byte_at(group, 9), 0},
       {"planes", u16le(group, 10), 1},
       {"bits per pixel", u16le(group, 12), 32},
       {"bytes in resource", u32le(group, 14), static_cast<std::uint32_t>(icon_png().size())},
       {"icon id", u16le(group, 18), 1}});
}

// One node of a version resource: length, value length, type (0 binary, 1 text), key, value,
// children, each of key, value and first child aligned to four bytes.
struct VersionNode {
  std::string key;
  std::uint32_t type = 0;
  std::string value;
  std::vector<VersionNode> children;
};

// Reads one node and its children recursively. The node's own length word sets where its children
// stop, and the throw below keeps a length that is too large from reading past the resource.
VersionNode read_version_node(std::string_view b, std::size_t at) {
  const std::size_t end = at + u16le(b, at);
  if (end > b.size()) {
    throw std::runtime_error("version node runs past its resource");
  }
  const std::uint32_t value_length = u16le(b, at + 2);
  VersionNode node;
  node.type = u16le(b, at + 4);
  auto [key, after_key] = utf16_text(b, at + 6);
  node.key = key;
  std::size_t cursor = align4(after_key);
  // A text value with a nonzero length is read as UTF-16, and for a value "A" its length must be
  // 2. Anything else, including a text value of length 0, is taken as that many raw bytes.
  if (node.type == 1 && value_length > 0) {
    // A text value's length counts UTF-16 units, its terminating NUL included.
    auto [text, after_text] = utf16_text(b, cursor);
    EXPECT_EQ(value_length, text.size() + 1) << "value length of " << node.key;
    node.value = text;
    cursor = after_text;
  } else {
    node.value = std::string(b.substr(cursor, value_length));
    cursor += value_length;
  }
  // Each child starts at a four-byte boundary, and the cursor moves on by that child's own length
  // word until the parent's end is reached.
  for (cursor = align4(cursor); cursor < end; cursor = align4(cursor + u16le(b, cursor))) {
    node.children.push_back(read_version_node(b, cursor));
  }
  return node;
}

std::vector<std::string> keys_of(const VersionNode& node) {
  std::vector<std::string> keys;
  for (const VersionNode& child : node.children) {
    keys.push_back(child.key);
  }
  return keys;
}

TEST_F(CompiledResources, VersionBlockFixedPart) {
  const VersionNode root = read_version_node(find(kRtVersion, 1).data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0u);
  // The root's binary value must be the 52-byte fixed block of thirteen 32-bit fields, which the
  // checks below read at four-byte steps.
  ASSERT_EQ(root.value.size(), 52u) << "VS_FIXEDFILEINFO";
  const std::string& fixed = root.value;
  expect_fields({{"signature", u32le(fixed, 0), 0xFEEF04BD},
                 {"structure version", u32le(fixed, 4), 0x00010000},
                 {"file version 1.0", u32le(fixed, 8), 0x00010000},
                 {"file version .1.0", u32le(fixed, 12), 0x00010000},
                 {"product version 1.0", u32le(fixed, 16), 0x00010000},
                 {"product version .1.0", u32le(fixed, 20), 0x00010000},
                 {"flags mask", u32le(fixed, 24), 0x3F},
                 {"flags", u32le(fixed, 28), 0},
                 {"operating system VOS_NT_WINDOWS32", u32le(fixed, 32), 0x40004},
                 {"file type VFT_APP", u32le(fixed, 36), 1},
                 {"file subtype", u32le(fixed, 40), 0},
                 {"date high", u32le(fixed, 44), 0},
                 {"date low", u32le(fixed, 48), 0}});
}

TEST_F(CompiledResources, VersionBlockStringsAndTranslation) {
  const VersionNode root = read_version_node(find(kRtVersion, 1).data, 0);
  ASSERT_EQ(keys_of(root), (std::vector<std::string>{"StringFileInfo", "VarFileInfo"}));

  const VersionNode& string_file_info = root.children[0];
  // The single string table key "000004b0" is the language and code page in hexadecimal, matching
  // the Translation pair checked at the end: 0x0000 and 0x04B0.
  ASSERT_EQ(keys_of(string_file_info), std::vector<std::string>{"000004b0"});
  std::vector<std::pair<std::string, std::string>> strings;
  for (const VersionNode& entry : string_file_info.children[0].children) {
    EXPECT_EQ(entry.type, 1u) << entry.key;
    strings.emplace_back(entry.key, entry.value);
  }
  const std::vector<std::pair<std::string, std::string>> expected_strings = {
      {"FileVersion", "0.1.0"},
      {"ProductName", "Zentrova"},
      {"FileDescription", "Zentrova"},
      {"ProductVersion", "0.1.0"}};
  // Key order is part of the comparison, so a reordered string table fails as well.
  EXPECT_EQ(strings, expected_strings);

  const VersionNode& var_file_info = root.children[1];
  ASSERT_EQ(keys_of(var_file_info), std::vector<std::string>{"Translation"});
  const std::string& translation = var_file_info.children[0].value;
  ASSERT_EQ(translation.size(), 4u);
  expect_fields(
      {{"language", u16le(translation, 0), 0x0000}, {"code page", u16le(translation, 2), 0x04B0}});
}

TEST_F(CompiledResources, ManifestAsksForCommonControlsSixOnly) {
  const std::string& manifest = find(kRtManifest, 1).data;
  EXPECT_EQ(manifest,
            read_file(std::string(ZENTROVA_SOURCE_DIR) + "/packaging/zentrova.exe.manifest"));

  // Every element, in document order: nothing beside the one dependency.
  std::vector<std::string> elements;
  // The name must start with a letter, so "<?xml" declarations and "</" closing tags are not
  // counted as elements.
  const std::regex element_pattern(R"(<([A-Za-z][A-Za-z0-9:]*))");
  for (std::sregex_iterator it(manifest.begin(), manifest.end(), element_pattern), end; it != end;
       ++it) {
    elements.push_back((*it)[1]);
  }
  EXPECT_EQ(elements, (std::vector<std::string>{"assembly", "dependency", "dependentAssembly",
                                                "assemblyIdentity"}));

  const auto identity_at = manifest.find("<assemblyIdentity");
  ASSERT_NE(identity_at, std::string::npos);
  // The identity text runs from "<assemblyIdentity" to its "/>". The tag name has no "=", so only
  // its attributes match the pattern below, in the order they are written.
  const std::string identity =
      manifest.substr(identity_at, manifest.find("/>", identity_at) - identity_at);
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::regex attribute_pattern(R"re(([A-Za-z]+)="([^"]*)")re");
  for (std::sregex_iterator it(identity.begin(), identity.end(), attribute_pattern), end; it != end;
       ++it) {
    attributes.emplace_back((*it)[1], (*it)[2]);
  }
  const std::vector<std::pair<std::string, std::string>> expected_attributes = {
      {"type", "win32"},
      {"name", "Microsoft.Windows.Common-Controls"},
      {"version", "6.0.0.0"},
      {"processorArchitecture", "*"},
      {"publicKeyToken", "6595b64144ccf1df"},
      {"language", "*"}};
  EXPECT_EQ(attributes, expected_attributes);
}

}  // namespace
