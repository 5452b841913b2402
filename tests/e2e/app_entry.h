#pragma once
// An application bundle as the program's application scan finds one: a
// folder "<name>.app" holding Contents/Info.plist (executable, identifier
// and name) and the executable.
#include <filesystem>
#include <fstream>
#include <string>

namespace vantrel::e2e {

inline void write_app_bundle(const std::filesystem::path& applications, const std::string& name,
                             const std::string& id) {
  const auto bundle = applications / (name + ".app");
  std::filesystem::create_directories(bundle / "Contents" / "MacOS");
  std::ofstream(bundle / "Contents" / "Info.plist")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleExecutable</key>\n\t<string>app</string>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>" << id << "</string>\n"
         "\t<key>CFBundleName</key>\n\t<string>" << name << "</string>\n"
         "</dict>\n</plist>\n";
  std::ofstream(bundle / "Contents" / "MacOS" / "app") << "binary";
}

}  // namespace vantrel::e2e
