// RuntimeError: the one error value of the runtime and the mod. A kind plus,
// for five kinds, a short static message; it never allocates.
#pragma once

#include "text.h"

#include <stdint.h>

#include <utility>

namespace quorl::rt {

// Carries failure as a value: an error is a kind with an optional text, and a result holds either
// a value or an error behind one flag. Callers test the flag before reading either side, since the
// accessors don't check it. The kind's number also indexes the text table in error.cpp, so the two
// must change together.
enum class ErrorKind : uint8_t {
    NotInGame = 0,
    EntityGone = 1,
    NoSuchModel = 2,
    WrongModelKind = 3,
    ModelStreaming = 4,
    ModelTimeout = 5,
    NoSuchWeapon = 6,
    NoInventory = 7,
    NotFound = 8,
    InvalidArgument = 9,
    GameRefused = 10,
    Unsupported = 11,
    FileError = 12,
    NoSuchExport = 13,
    OtherModBusy = 14,
    Failed = 15,
    NotReady = 16,
};

struct [[nodiscard]] RuntimeError {
    ErrorKind kind;
    Str message;  // static text; used by the kinds whose display has {message}

    static constexpr RuntimeError of(ErrorKind k) { return {k, {}}; }
    static constexpr RuntimeError invalid(Str m) { return {ErrorKind::InvalidArgument, m}; }
    static constexpr RuntimeError refused(Str m) { return {ErrorKind::GameRefused, m}; }
    static constexpr RuntimeError unsupported(Str m) { return {ErrorKind::Unsupported, m}; }
    static constexpr RuntimeError file(Str m) { return {ErrorKind::FileError, m}; }
    static constexpr RuntimeError failed(Str m) { return {ErrorKind::Failed, m}; }

    // Compares the message too, so two errors of one kind with different texts are not equal.
    bool operator==(const RuntimeError& o) const { return kind == o.kind && message == o.message; }
};

// Appends the display text ("invalid argument: the density is 0 to 1").
void append_display(String& out, const RuntimeError& e);
String display(const RuntimeError& e);

// A value or a RuntimeError.
template <class T>
class [[nodiscard]] Result {
public:
    // The union starts with neither member alive, so placement new must begin the life of the one
    // m_ok names.
    Result(T value) : m_ok(true) { ::new (&m_value) T(std::move(value)); }
    Result(RuntimeError e) : m_ok(false) { ::new (&m_error) RuntimeError(e); }
    Result(Result&& o) noexcept : m_ok(o.m_ok) {
        if (m_ok)
            ::new (&m_value) T(std::move(o.m_value));
        else
            ::new (&m_error) RuntimeError(o.m_error);
    }
    Result& operator=(Result&& o) noexcept {
        if (this != &o) {
            // The two sides may hold different union members, so this object is ended and rebuilt
            // in place. Without the self check it would be rebuilt from its own destroyed value.
            this->~Result();
            ::new (this) Result(std::move(o));
        }
        return *this;
    }
    ~Result() {
        if (m_ok) m_value.~T();
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    // Requires ok(); on an error this would read the union member that isn't alive.
    T& value() { return m_value; }
    const T& value() const { return m_value; }
    T& operator*() { return m_value; }
    T* operator->() { return &m_value; }
    const RuntimeError& error() const { return m_error; }
    // Leaves m_ok set, so ok() stays true afterwards and value() gives the moved-from T.
    T take() { return std::move(m_value); }
    // Copies the held value, so a move-only T can't use this.
    T value_or(T fallback) const { return m_ok ? m_value : fallback; }

private:
    bool m_ok;
    union {
        T m_value;
        RuntimeError m_error;
    };
};

// Success or a RuntimeError.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() : m_ok(true), m_error{} {}
    Result(RuntimeError e) : m_ok(false), m_error(e) {}
    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const RuntimeError& error() const { return m_error; }

private:
    bool m_ok;
    RuntimeError m_error;
};

using Status = Result<void>;

}  // namespace quorl::rt
