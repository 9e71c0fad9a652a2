// What the devices tell a person beside the screen: the serial line that the
// run made for a peer to open, and where the virtual printer put its latest
// page. The window adds this to its title; it is read from the machine,
// never written into the emulated screen.
#pragma once

#include <string>

#include "pc98/machine.h"

namespace tapvue {

inline std::string deviceNotes(const pc98::Machine& machine) {
  std::string notes;
  if (!machine.aux.ptyPath().empty()) notes += "  [serial line " + machine.aux.ptyPath() + "]";
  if (!machine.printer.lastPage().empty())
    notes += "  [printed " + machine.printer.lastPage() + "]";
  return notes;
}

}  // namespace tapvue
