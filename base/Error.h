#pragma once

#include <stdexcept>
#include <string>

namespace bw {

// The base of every component's error. It carries the sentence shown to the owner; what() returns it too.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& sentence) : std::runtime_error(sentence) {}
    std::string sentence() const { return what(); }
};

// A stored or exchanged document did not have the expected form.
class DecodingError : public Error {
public:
    explicit DecodingError(const std::string& detail) : Error("The data could not be read: " + detail) {}
};

} // namespace bw
