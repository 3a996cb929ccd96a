// Entry point of the program.
#include <cstdio>

int main(int argc, char** argv) {
  std::fputs("Kavrelo\n", stdout);
  return 0;
}
