#include <unistd.h>

#include <iostream>

#include "tools/stand-in-core/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return standin::CommandLine::run(args, std::cerr, isatty(STDERR_FILENO) == 1);
}
