// One handler per alternative for std::visit, written as lambdas side by
// side. Standard library only.
#pragma once

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
