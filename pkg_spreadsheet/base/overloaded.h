#pragma once

namespace duvo::detail {

/// Lambdas joined into one visitor for std::visit: each alternative of a variant goes to the
/// lambda that takes its type, so a case is chosen by type, never by an index number.
template <class... Lambdas>
struct Overloaded : Lambdas... {
  using Lambdas::operator()...;
};
template <class... Lambdas>
Overloaded(Lambdas...) -> Overloaded<Lambdas...>;

}  // namespace duvo::detail
