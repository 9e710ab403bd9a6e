// Releasing the pages of built-in constant data: the data reads the same afterwards on every
// system; that the pages left memory is read from the kernel's page map, which only Linux has.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "../../shell/core/os.hpp"
#include "embedded/update_prompt_script.hpp"
#include "shell/runtime.hpp"

namespace {

const std::uintptr_t page = shell::os::page_size();

#ifdef __linux__
// How many of the pages from `first` to `last` (page-aligned addresses) are mapped into this
// process now, from the present bit of /proc/self/pagemap.
std::size_t present_pages(std::uintptr_t first, std::uintptr_t last) {
  std::FILE* map = std::fopen("/proc/self/pagemap", "rb");
  if (!map) return 0;
  std::size_t present = 0;
  for (std::uintptr_t at = first; at < last; at += page) {
    std::uint64_t entry = 0;
    if (std::fseek(map, static_cast<long>(at / page * 8), SEEK_SET) != 0 ||
        std::fread(&entry, sizeof entry, 1, map) != 1) {
      break;
    }
    if (entry >> 63) ++present;
  }
  std::fclose(map);
  return present;
}
#endif

unsigned touch(std::string_view text) {
  unsigned sum = 0;
  for (std::size_t at = 0; at < text.size(); at += 512)
    sum += static_cast<unsigned char>(text[at]);
  return sum;
}

struct Case {
  const char* name;
  std::size_t offset;
  std::size_t length;  // npos: to the end
};

TEST(ConstantPages, ReleasedBuiltInDataReadsTheSameAndLeavesMemory) {
  std::string_view text = update_prompt_script();
  ASSERT_GT(text.size(), 64 * page) << "the built-in page script should span many pages";
  const std::string copy(text);
  // The kernel maps up to 64 KiB of neighbouring file pages on a fault, so only what lies that
  // far inside the range is sure to stay out until it is read again.
  const std::uintptr_t around = std::uintptr_t{64} * 1024;
  const Case cases[] = {
      {"the whole text", 0, std::string_view::npos},
      {"from an odd offset", 1, std::string_view::npos},
      {"less than a page", 100, 200},
      {"nothing", 0, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    std::string_view range = text.substr(each.offset, each.length);
    (void)touch(text);
    auto begin = reinterpret_cast<std::uintptr_t>(range.data());
    std::uintptr_t first = ((begin + around - 1) & ~(around - 1)) + around;
    std::uintptr_t last = (begin + range.size()) & ~(around - 1);
    last = last >= around ? last - around : 0;
    shell::release_constant_pages(range);
#ifdef __linux__
    if (first < last) {
      EXPECT_GT(last - first, 0u);
      EXPECT_EQ(present_pages(first, last), 0u);
    }
#else
    (void)first;
    (void)last;
#endif
    EXPECT_EQ(text, copy) << "the data must read the same after its pages were released";
    EXPECT_EQ(touch(text), touch(copy));
  }
}

}  // namespace
