#pragma once

#include <stdexcept>
#include <string>

// Raised when a JSON value does not have the form a record requires.
class KVDecodeError : public std::runtime_error {
public:
    explicit KVDecodeError(const std::string& what) : std::runtime_error(what) {}
};
