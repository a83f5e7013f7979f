// Starts an embedded R so that the library's R services (number parser,
// distributions, console) behave as inside the package.
#include <gtest/gtest.h>

#include <Rembedded.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
  // A scratch folder of this run: several runs at once (developers, CI)
  // must not share the fixtures that tests write under TempDir().
  char scratch[] = "/tmp/talvenor_units_XXXXXX";
  if (getenv("TEST_TMPDIR") == nullptr && mkdtemp(scratch) != nullptr) {
    setenv("TEST_TMPDIR", (std::string(scratch) + "/").c_str(), 1);
  }
  ::testing::InitGoogleTest(&argc, argv);
  char* r_argv[] = {(char*)"R", (char*)"--vanilla", (char*)"--silent", (char*)"--no-echo"};
  Rf_initEmbeddedR(4, r_argv);
  int result = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  if (std::string(scratch).find("XXXXXX") == std::string::npos) {
    std::string command = std::string("rm -rf '") + scratch + "'";
    if (system(command.c_str()) != 0) result = result == 0 ? 1 : result;
  }
  return result;
}
