#pragma once
// Overload{lambdas...}: one visitor for std::visit out of several lambdas.

namespace sorvane {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace sorvane
