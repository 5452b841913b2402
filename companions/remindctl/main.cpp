// remindctl: the reminders program (companions/remindctl/remindctl.h).
#include <iostream>
#include <string>
#include <vector>

#include "companions/remindctl/remindctl.h"
#include "platform/reminders_store.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help")) {
    std::cout << remindctl::usage_text();
    return 0;
  }
  // Standard output stays empty for the application, which reads it.
  if (args.empty()) std::cerr << remindctl::usage_text();
  const int status = remindctl::run(args, platform::reminders_store_path(), std::cout);
  std::cout.flush();
  return status;
}
