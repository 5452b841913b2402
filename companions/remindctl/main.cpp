// remindctl: the reminders program (companions/remindctl/remindctl.h).
#include <iostream>
#include <string>
#include <vector>

#include "companions/remindctl/remindctl.h"
#include "platform/reminders_store.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const int status = remindctl::run(args, platform::reminders_store_path(), std::cout);
  std::cout.flush();
  return status;
}
