#pragma once
// The command_file target's stand-in for the items header: of it the command
// arguments use only trim_whitespace, and the whole header reaches the runtime
// library, which clang cannot build with this standard library.
#include "items/name_derivations.h"
