// One handler per alternative for std::visit, written as lambdas side by
// side. Standard library only.
#pragma once

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

// Spelled out because aggregate deduction from a braced list is a C++20
// feature that clang gained only in version 17; g++ needs no guide, but
// clang 16 rejects Overloaded{...} without one.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;
