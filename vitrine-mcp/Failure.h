// The error every tool throws: its message goes back to the client as the
// tool's error text.
#pragma once

#include "VitrineCore/Error.h"

#include <string>

namespace vitrine::mcp {

class Failure : public vitrine::Error {
public:
    explicit Failure(const std::string& message) : vitrine::Error(message) {}
    std::string message() const { return what(); }
};

} // namespace vitrine::mcp
