#pragma once
// An application as the program's application scan finds one here: a
// desktop entry "<id>.desktop" in an applications folder, named `name`, whose
// program is `true`.
#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::e2e {

inline void write_app_entry(const std::filesystem::path& applications, const std::string& name, const std::string& id) {
  std::filesystem::create_directories(applications);
  std::ofstream(applications / (id + ".desktop"))
      << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
}

}  // namespace vantrel::e2e
