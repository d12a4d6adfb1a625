// A move-only owning callable on the host's allocator: the runtime's form of
// the mod's hooks, actions, timer bodies and handlers.
#pragma once

#include "memory.h"

#include <type_traits>
#include <utility>

namespace quorl::rt {

// Hides a callable of any type behind one pointer to a holder, whose virtual call runs it. The
// object owns that holder: a move hands the pointer over and leaves the source empty, and reset or
// destruction ends it. An empty object must be tested for before the call, which goes straight
// through the pointer.
template <class Sig>
class Function;

template <class R, class... Args>
class Function<R(Args...)> {
public:
    Function() = default;
    // Shut off for Function itself, so a move takes over the holder instead of wrapping one
    // Function in another.
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Function>>>
    Function(F&& f) {
        using Impl = Holder<std::decay_t<F>>;
        m_impl = make<Impl>(std::forward<F>(f));
    }
    Function(Function&& o) noexcept : m_impl(o.m_impl) { o.m_impl = nullptr; }
    Function& operator=(Function&& o) noexcept {
        if (this != &o) {
            reset();
            m_impl = o.m_impl;
            o.m_impl = nullptr;
        }
        return *this;
    }
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;
    ~Function() { reset(); }

    explicit operator bool() const { return m_impl != nullptr; }
    R operator()(Args... args) const { return m_impl->call(std::forward<Args>(args)...); }
    void reset() {
        if (m_impl != nullptr) m_impl->destroy_self();
        m_impl = nullptr;
    }

private:
    struct Base {
        virtual R call(Args... args) = 0;
        virtual void destroy_self() = 0;

    protected:
        // Not virtual, and protected so that a holder ends only through destroy_self, which knows
        // its full type.
        ~Base() = default;
    };
    template <class F>
    struct Holder final : Base {
        template <class G>
        explicit Holder(G&& g) : fn(std::forward<G>(g)) {}
        R call(Args... args) override { return fn(std::forward<Args>(args)...); }
        void destroy_self() override { destroy(this); }
        F fn;
    };

    Base* m_impl = nullptr;
};

}  // namespace quorl::rt
