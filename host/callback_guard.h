// Keeps C++ exceptions from crossing the plug-in boundary: every C callback the module can call
// runs its body through one of these and turns any exception into the callback's failure value.
#pragma once

namespace vhost {

template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

template <typename Body>
void guardedVoid(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace vhost
