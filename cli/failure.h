// The one error type of the tool: a message for the user and the exit status
// it ends with (1 for bad input or a failed write, 2 for bad usage).
#pragma once

#include <stdexcept>
#include <string>

namespace sorv_cli {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Failure : std::runtime_error {
    int status;
    Failure(int status_, const std::string& message) : std::runtime_error(message), status(status_) {}
};

[[noreturn]] inline void fail(const std::string& message) { throw Failure(kExitFailure, message); }
[[noreturn]] inline void usage_error(const std::string& message) { throw Failure(kExitUsage, message); }

}  // namespace sorv_cli
