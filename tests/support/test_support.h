// Shared helpers of the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// Collects the bytes written to the console into `out` as the messages are
// written in the program: standard output puts a CR before every line feed
// (a text-mode stream), and that CR is left out here, so that expectations
// read "\n" where the program's texts say "\n". The CR LF itself is tested
// with the console services.
inline std::function<void(uint8_t)> collectMessages(std::string& out) {
  return [&out](uint8_t b) {
    if (b == '\n' && !out.empty() && out.back() == '\r') out.pop_back();
    out.push_back(static_cast<char>(b));
  };
}

}  // namespace testsupport
