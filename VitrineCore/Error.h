// The base of every error the core throws; what() is the user-facing text.
#pragma once

#include <stdexcept>
#include <string>

namespace vitrine {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace vitrine
