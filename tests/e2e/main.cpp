// e2e_tests [gtest flags] LIBRARY: LIBRARY is the plug-in library under test.
#include <gtest/gtest.h>

#include "tests/e2e/plugin_library.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [gtest flags] LIBRARY\n", argv[0]);
    return 2;
  }
  PluginLibrary::path = argv[1];
  return RUN_ALL_TESTS();
}
