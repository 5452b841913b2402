#pragma once
// required(field, name): what a context's required pointer field points to.
// The program's install or wiring sets every such field and a test's fixture
// sets its own; one left null is a fault of the assembly and stops the
// current operation (fatal.h), naming the field.
#include <source_location>
#include <string>
#include <string_view>

#include "runtime/fatal.h"

namespace runtime {

template <class T>
T& required(T* field, std::string_view name, std::source_location where = std::source_location::current()) {
  if (!field) fatal("required context field left unset: " + std::string(name), where);
  return *field;
}

}  // namespace runtime
