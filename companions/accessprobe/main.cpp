// accessprobe: the permission report or one permission's action
// (companions/accessprobe/accessprobe.h).
#include <iostream>
#include <string>
#include <vector>

#include "companions/accessprobe/accessprobe.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = accessprobe::run(args, accessprobe::system_probes(), std::cout);
  std::cout.flush();
  return status;
}
