#pragma once

// An optional value held behind a pointer, for the fields most records lack: absent, it costs one pointer
// where a std::optional costs the whole value's room (40 bytes for a text). A record of which the model
// holds a whole history pays that room once per record.
//
// It reads and writes as a std::optional does (has_value, *, ->, value_or, reset, emplace, assignment from a
// value, a std::optional or std::nullopt) and copies its value, so a record's fields change type without
// their users changing.

#include <compare>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace bw {

template <class T>
class BoxedOptional {
    template <class U>
    static constexpr bool isValueLike =
        !std::is_same_v<std::remove_cvref_t<U>, BoxedOptional> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
        !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;

public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const BoxedOptional& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    BoxedOptional(BoxedOptional&& other) noexcept = default;
    BoxedOptional(const std::optional<T>& other) : value_(other ? std::make_unique<T>(*other) : nullptr) {}
    BoxedOptional(std::optional<T>&& other) : value_(other ? std::make_unique<T>(std::move(*other)) : nullptr) {}
    template <class U = T>
        requires(isValueLike<U> && std::is_constructible_v<T, U &&>)
    explicit(!std::is_convertible_v<U&&, T>) BoxedOptional(U&& value) : value_(std::make_unique<T>(std::forward<U>(value))) {}
    ~BoxedOptional() = default;

    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&& other) noexcept = default;
    BoxedOptional& operator=(std::nullopt_t) noexcept {
        value_.reset();
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& other) {
        value_ = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(std::optional<T>&& other) {
        value_ = other ? std::make_unique<T>(std::move(*other)) : nullptr;
        return *this;
    }
    template <class U = T>
        requires(isValueLike<U> && std::is_constructible_v<T, U &&> && std::is_assignable_v<T&, U &&>)
    BoxedOptional& operator=(U&& value) {
        if (value_) {
            *value_ = std::forward<U>(value);
        } else {
            value_ = std::make_unique<T>(std::forward<U>(value));
        }
        return *this;
    }

    bool has_value() const noexcept { return value_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }
    T* operator->() { return value_.get(); }
    const T* operator->() const { return value_.get(); }
    T& value() & {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    const T& value() const& {
        if (!value_) throw std::bad_optional_access();
        return *value_;
    }
    template <class U>
    T value_or(U&& fallback) const& {
        return value_ ? *value_ : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { value_.reset(); }
    template <class... Args>
    T& emplace(Args&&... args) {
        value_ = std::make_unique<T>(std::forward<Args>(args)...);
        return *value_;
    }

    // The value as a std::optional, for the code that passes it on as one.
    operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || *a == *b;
    }
    template <class U>
        requires(isValueLike<U> && requires(const T& t, const U& u) {
            { t == u } -> std::convertible_to<bool>;
        })
    friend bool operator==(const BoxedOptional& a, const U& b) {
        return a.has_value() && *a == b;
    }

private:
    std::unique_ptr<T> value_;
};

} // namespace bw
