// Binding of the service tables to the state behind them. A table's functions are plain C
// functions without a context argument, so each finds its state (the lock groups, the scene,
// the message log...) through the binding of that state's type, which its owner sets while it
// offers the services and clears before the state goes. A call while nothing is bound finds
// null and does nothing, as a missing service would.
#pragma once

#include <atomic>

namespace vhost {

template <class State>
class ServiceBinding {
public:
    static State* get() noexcept { return bound_.load(std::memory_order_acquire); }
    static void bind(State* state) noexcept { bound_.store(state, std::memory_order_release); }

private:
    static inline std::atomic<State*> bound_{nullptr};
};

// The bound state of type State, or null.
template <class State>
State* bound() noexcept {
    return ServiceBinding<State>::get();
}

}  // namespace vhost
