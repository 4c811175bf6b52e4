// The built language library holds exactly the texts of en.txt.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "platform/win32/files.h"
#include "platform/win32/resource_library.h"
#include "platform/win32/string_table.h"

namespace kest::win32 {
namespace {

TEST(LanguageLibrary, HoldsEveryTextOfItsSource) {
  std::string source, error;
  ASSERT_TRUE(read_file(std::string(getenv("KEST_SOURCE_DIR")) + "/resources/language/en.txt", &source, &error))
      << error;
  std::map<uint32_t, std::string> texts;
  ASSERT_TRUE(parse_string_table(source, &texts, &error)) << error;
  ASSERT_FALSE(texts.empty());

  // Set before the load, because LoadLibraryA gets only a bare file name and no path.
  setenv("KEST_HOME", (std::string(getenv("KEST_BINARY_DIR")) + "/bin").c_str(), 1);
  HMODULE lib = LoadLibraryA("language.so");
  ASSERT_NE(lib, nullptr);
  for (const auto& [id, text] : texts) {
    char buf[1024];
    // LoadStringA returns the length without the terminator. A text cut to fit would return 1023,
    // so an equal length also shows that nothing was lost.
    EXPECT_EQ(LoadStringA(lib, id, buf, sizeof buf), static_cast<int>(text.size())) << id;
    EXPECT_EQ(std::string(buf, text.size()), text) << id;
  }
  // An id the source does use is skipped. The buffer starts as "x", so the empty string afterwards
  // shows that the call itself cleared it.
  for (UINT absent : {0u, 1u, 65535u}) {
    if (texts.count(absent)) continue;
    char buf[8] = "x";
    EXPECT_EQ(LoadStringA(lib, absent, buf, sizeof buf), 0) << absent;
    EXPECT_STREQ(buf, "");
  }
  EXPECT_TRUE(FreeLibrary(lib));
}

}  // namespace
}  // namespace kest::win32
