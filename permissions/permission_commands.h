#pragma once
// The permission commands. The two status commands run the permissions
// program and answer with the nine-member object of permissions::serialize_permission_status, members in the
// record's order (which is why the reply text is written here rather than
// through respond_json, whose objects sort their keys). A failed run answers
// all false, never an error.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "platform/process.h"

namespace permissions {

// No arguments; the program runs without "--omit".
void get_macos_permissions_status(commands::CommandRequest request);

// Argument `omit`: a list of feature codes 0-255. Anything else is rejected
// as an argument error and the program does not run.
void get_macos_permissions_status_with_omit(commands::CommandRequest request,
                                            const commands::args::GetMacosPermissionsStatusWithOmit& args);

// What `request_macos_permission` starts for a permission name: the
// permissions program with "--feature" and the name as it came. A Linux
// desktop has no prompt to raise for the camera, Notes or System Events; the
// program answers their state like any other's.
platform::Command permission_request_command(const std::string& permission);

// Argument `macPermission` (text): starts the request above without waiting
// for it; a request that cannot start is ignored. Replies null.
commands::Null request_macos_permission(const commands::args::RequestMacosPermission& args);

// The machine's model name as the firmware tables give it.
inline constexpr const char* kProductNameFile = "/sys/class/dmi/id/product_name";

// The name shown when the machine tells none.
inline constexpr const char* kUnnamedDevice = "your computer";

// Where the device's name is read from; tests point them elsewhere.
struct DeviceNameSources {
  std::filesystem::path product_name_file = kProductNameFile;
  // Asks the host-name service for the pretty name; none: not asked.
  std::optional<platform::Command> pretty_hostname_command = platform::Command{"hostnamectl", {"--pretty", "hostname"}};
  // The same name as the service keeps it (PRETTY_HOSTNAME=...), read
  // directly where the service does not run (containers, no systemd).
  std::filesystem::path machine_info_file = "/etc/machine-info";
  std::filesystem::path hostname_file = "/etc/hostname";
};

// A name for the machine, in this order: the firmware's product name when
// it names a product (not a board maker's placeholder such as "To Be Filled
// By O.E.M." or "System Product Name"); the pretty host name from the
// host-name service, then from the machine-info file; the host name unless
// it is "localhost"; else kUnnamedDevice. A source that cannot be read, is
// empty, is not UTF-8 or holds control characters is passed over: the
// answer is never an error text.
std::string device_retail_name(const DeviceNameSources& sources = {});

// Whether `name` (trimmed) is one of the placeholders firmware leaves in the
// product name.
bool is_placeholder_product_name(std::string_view name);

// No arguments: the reply is device_retail_name(), a JSON string.
std::string get_device_retail_name();

// Binds the commands above.
void bind_permission_commands(commands::CommandRegistry& registry);

}  // namespace permissions
