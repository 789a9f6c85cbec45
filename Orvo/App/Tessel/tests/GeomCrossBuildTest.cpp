// The same geometry at every optimisation level: two programs built from
// the geometry's source alone at -O0 and -O2 print the digests of every
// swept size, which must equal the digests this test computes itself.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>

#include "GeomDigest.h"

namespace orvo::test {
namespace {

std::string OutputOf(const char* program) {
  std::string out;
  FILE* pipe = ::popen(program, "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << program;
  return out;
}

TEST(GeomCrossBuild, EveryOptimisationLevelCutsTheSameBits) {
  const std::string own = GeomDigests();
  ASSERT_EQ(std::count(own.begin(), own.end(), '\n'), 24);
  EXPECT_EQ(OutputOf(ORVO_GEOM_DIGEST_O0), own) << "-O0";
  EXPECT_EQ(OutputOf(ORVO_GEOM_DIGEST_O2), own) << "-O2";
}

}  // namespace
}  // namespace orvo::test
