#pragma once
// The output streams of a subsystem's context: a context names the streams
// its commands write to (a test's string streams), or none, and then they
// write to the process's standard output and error.
#include <iostream>
#include <ostream>

namespace runtime {

template <class Context>
std::ostream& out_of(const Context& context) {
  return context.out ? *context.out : std::cout;
}

template <class Context>
std::ostream& err_of(const Context& context) {
  return context.err ? *context.err : std::cerr;
}

}  // namespace runtime
