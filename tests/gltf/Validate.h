// The Khronos glTF validator as the glTF tests run it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"

namespace gltftest {

// The Khronos validator over the files: no errors.
inline void ExpectValid(const std::vector<std::string>& files) {
  REQUIRE_PEER("node");
  std::vector<std::string> argv{"node", std::string(VM_SOURCE_DIR) + "/tests/gltf/validate.js"};
  argv.insert(argv.end(), files.begin(), files.end());
  auto result = testsupport::Run(argv);
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
}

}  // namespace gltftest
