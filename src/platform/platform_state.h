// State of the platform services: what the recorder driver wrappers keep.
#pragma once

#include <cstdint>
#include <functional>

namespace tapvue {

struct Program;

struct DriverServices {
  // The far address of the conversion table set last obtained.
  uint32_t keyTableAddress = 0;
  // The function run by the call-later callback.
  void (*callLaterFunction)(Program&) = nullptr;
};

}  // namespace tapvue
