// Prints the digests of the swept geometries; built at two optimisation
// levels, whose outputs the cross-build test compares with its own.
#include <cstdio>

#include "GeomDigest.h"

int main() {
  std::fputs(orvo::test::GeomDigests().c_str(), stdout);
  return 0;
}
