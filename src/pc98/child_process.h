// Running a program through the command interpreter in a pseudo-terminal. Its
// output goes through the console onto the text screen (Shift-JIS lead bytes
// kept across reads); the keys typed while it runs reach it through DOS
// console input, so key definitions apply (f.10 sending "EXIT\r").
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace pc98 {

class Machine;

class ChildProcess {
 public:
  // Called between the child's output and input steps, at the level of its
  // DOS calls: the editor switch of the option menu hooks in here. While the
  // hook runs the child is left waiting.
  std::function<void()> dosCallHook;

  // COMSPEC with "-c" and the command, or with no tail for an interactive
  // shell (a bare name in COMSPEC is looked up along PATH). An interactive
  // shell of the POSIX family or bash gets `exitCommand` (a name; none when
  // empty) as a command of its own that ends it, so that a key defined to
  // type it leaves the shell whatever shell it is. Returns the
  // child's exit status (128 + the signal for one ended by a signal), or -1
  // when it could not be started, with nothing run. Blocks until the child has
  // ended, waiting in the front-end's waitForChild. A HostExit thrown there
  // (or anything thrown by the hook) kills and reaps the child on its way.
  int run(Machine& machine, const std::optional<std::string>& command,
          const std::string& exitCommand = {});

  // Asks the child under way to end, as a hang-up of its terminal does:
  // SIGHUP and SIGCONT to its process group; once it has been asked this
  // many times and still runs, SIGKILL. A front-end calls it from
  // waitForChild when the run is to end, so that run returns and the
  // program can finish through its own paths. Nothing without a child.
  static constexpr int kHangUpsBeforeKill = 50;
  void hangUp();

 private:
  int runningPid_ = -1;
  int hangUps_ = 0;
};

}  // namespace pc98
