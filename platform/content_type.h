#pragma once
// The MIME type that the desktop's shared type database (GIO's) guesses for
// a file from its name alone; the file itself is not read.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The type's MIME name ("text/plain"); nothing when the database has no
// certain answer for the name.
std::optional<std::string> mime_type_from_name(std::string_view path);

}  // namespace platform
