// Starts an embedded R so that the library's R services (number parser,
// distributions, console) behave as inside the package.
#include <gtest/gtest.h>

#include <Rembedded.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char* r_argv[] = {(char*)"R", (char*)"--vanilla", (char*)"--silent", (char*)"--no-echo"};
  Rf_initEmbeddedR(4, r_argv);
  int result = RUN_ALL_TESTS();
  Rf_endEmbeddedR(0);
  return result;
}
