#pragma once
// The text of an errno value, safe to call from any thread.

#include <string>

namespace platform {

std::string os_error_text(int error_number);

}  // namespace platform
