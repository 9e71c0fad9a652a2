// Host options (those beginning with "--", before the DOS-style arguments) and
// the set-up of the machine from them, shared by the headless runner and the
// window.
#pragma once

#include <string>
#include <vector>

#include "frontend/window.h"

namespace pc98 {
class Machine;
}

namespace tapvue {

struct HostOptions {
  bool headless = false;
  bool help = false;
  bool version = false;
  bool haveKeysFile = false;
  std::string keysFile;
  bool haveKeysText = false;
  std::string keysText;
  std::string shotsDir = ".";
  std::string consoleLog;    // empty: none
  std::string driverTables;  // empty: the driver is not resident
  std::string aux;           // empty: no serial line backend
  std::string printer;       // empty: no printer backend
  WindowOptions window;
  // The program's own command line, untouched.
  std::vector<std::string> programArgs;
};

// Parses the arguments after the program name: host options first, then the
// program's arguments (all of them after a lone "--"). False with a message.
bool parseHostOptions(const std::vector<std::string>& args, HostOptions& options,
                      std::string& error);

// The text of --help.
std::string hostUsage();

// Why the file `path`, named for what the run writes (the console log, the
// printer's file), may not be written; empty when it may. It may not be one
// of the run's own inputs (the key script, the driver tables, a file the
// program's command line names), nor hold a keystroke data file: a log or a
// printout put there would destroy a recording.
std::string outputRefusal(const std::string& path, const HostOptions& options);

// Environment, driver tables, serial line and printer of a fresh machine.
// False with a message when one of them cannot be used.
bool setUpMachine(pc98::Machine& machine, const HostOptions& options, std::string& error);

// Runs the program on the machine: the status it returns or ends with through
// the program's exit. A host ending the run (pc98::HostExit) goes through.
// `exited`, when given, tells whether it ended through the program's exit.
int runProgramOn(pc98::Machine& machine, const std::vector<std::string>& args,
                 bool* exited = nullptr);

}  // namespace tapvue
