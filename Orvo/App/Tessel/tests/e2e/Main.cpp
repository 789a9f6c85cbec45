// The program with the tests' driver (TestDriver.h): the same entry, and
// its exit code as the last event.
#include <string>

#include "TestDriver.h"

int main(int argc, char** argv) {
  int code = 0;
  {
    orvo::e2e::TestDriver driver;
    code = orvo::RunTessel(argc, argv, &driver);
  }
  orvo::e2e::TestDriver::Emit("exit " + std::to_string(code));
  return code;
}
