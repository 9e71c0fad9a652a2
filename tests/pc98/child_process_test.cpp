// The child program runner: the command interpreter named by COMSPEC in a
// pseudo-terminal, its output on the console, keys typed to it, its exit
// status, and its end when the front-end ends the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "pc98/machine.h"
#include "support/test_support.h"

namespace pc98 {
namespace {

class ChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.environment = {"COMSPEC=/bin/sh", "PATH=/usr/bin:/bin", "TAPVUE_MARK=marked"};
    machine.host = &host;
    machine.console.onByte = [this](uint8_t b) { log.push_back(static_cast<char>(b)); };
  }
  int run(const std::optional<std::string>& command) { return machine.child.run(machine, command); }
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }

  Machine machine;
  // Waits on the child's terminal as a real front-end does; its onWait lets a
  // test act on what the child has written so far.
  testsupport::ScriptedHost host;
  std::string log;
};

TEST_F(ChildTest, OutputReachesTheConsole) {
  EXPECT_EQ(run("echo hello"), 0);
  // The terminal turns the line feed into CR LF, which the console expects.
  EXPECT_TRUE(logged("hello\r\n")) << log;
}

TEST_F(ChildTest, TheExitStatusIsReturned) {
  const std::pair<const char*, int> cases[] = {
      {"exit 0", 0}, {"exit 3", 3}, {"false", 1}, {"kill -9 $$", 128 + 9}};
  for (const auto& [command, status] : cases) EXPECT_EQ(run(command), status) << command;
}

TEST_F(ChildTest, NothingRunsWithoutACommandInterpreter) {
  const std::vector<std::vector<std::string>> environments = {
      {"PATH=/usr/bin:/bin"},
      {"COMSPEC="},
      {"COMSPEC=/nonexistent/shell"},
      {"COMSPEC=no-such-shell-anywhere", "PATH=/usr/bin:/bin"},
      {"COMSPEC=/"},
  };
  for (const auto& environment : environments) {
    machine.environment = environment;
    EXPECT_EQ(run("echo ran"), -1) << environment.back();
    EXPECT_EQ(run(std::nullopt), -1) << environment.back();
  }
  // A file that may be executed but holds no program.
  testsupport::TempDrive folder;
  const std::string notAProgram =
      folder.textFile("not-a-program", std::string("\x01\x02garbage", 9));
  ASSERT_EQ(chmod(notAProgram.c_str(), 0755), 0);
  machine.environment = {"COMSPEC=" + notAProgram};
  EXPECT_EQ(run("echo ran"), -1);

  EXPECT_FALSE(logged("ran"));
  EXPECT_EQ(host.childWaits, 0);
}

TEST_F(ChildTest, TheChildSeesTheMachinesEnvironmentAndAn80By25Window) {
  machine.environment = {"COMSPEC=sh", "PATH=/usr/bin:/bin", "TAPVUE_MARK=marked"};
  EXPECT_EQ(run("echo \"[$TAPVUE_MARK|${HOME:-nohome}]\"; stty size"), 0);
  EXPECT_TRUE(logged("[marked|nohome]\r\n")) << log;
  EXPECT_TRUE(logged("25 80\r\n")) << log;
}

TEST_F(ChildTest, KeysTypedWhileItRunsReachIt) {
  // Typed once the child asks, with a mistake mended by BS.
  bool typed = false;
  host.onWait = [&](Machine& m) {
    if (!typed && logged("name? ")) {
      m.keyboard.typeConsoleBytes(
          "abX\x08"
          "c\r");
      typed = true;
    }
  };
  EXPECT_EQ(run("printf 'name? '; read x; echo \"got:$x\""), 0);
  EXPECT_TRUE(logged("got:abc\r\n")) << log;
}

TEST_F(ChildTest, AnInteractiveShellRunsUntilExit) {
  bool typed = false;
  host.onWait = [&](Machine& m) {
    if (!typed) {
      m.keyboard.typeConsoleBytes("echo inside\rexit 5\r");
      typed = true;
    }
  };
  EXPECT_EQ(run(std::nullopt), 5);
  EXPECT_TRUE(logged("inside\r\n")) << log;
}

TEST_F(ChildTest, TheHookRunsBeforeKeysAreRead) {
  int calls = 0;
  machine.child.dosCallHook = [&] {
    // The first call stands in for the editor switch typing into the child.
    if (calls++ == 0) machine.keyboard.typeConsoleBytes("fromhook\r");
  };
  EXPECT_EQ(run("read x; echo \"got:$x\""), 0);
  EXPECT_GE(calls, 1);
  EXPECT_TRUE(logged("got:fromhook\r\n")) << log;
}

TEST_F(ChildTest, ShiftJisBytesPassWhole) {
  EXPECT_EQ(run("printf '\\202\\240|\\202'"), 0);
  // The lone lead byte at the very end is not lost.
  EXPECT_TRUE(logged("\x82\xa0|\x82")) << log;
  EXPECT_EQ(log.back(), '\x82');
}

TEST_F(ChildTest, WorksWithoutAFrontEnd) {
  machine.host = nullptr;
  EXPECT_EQ(run("echo alone"), 0);
  EXPECT_TRUE(logged("alone\r\n")) << log;
}

TEST_F(ChildTest, AChildThatLetsGoOfItsTerminalIsStillWaitedFor) {
  // The terminal reports its end long before the child ends; the wait goes on
  // through the front-end.
  EXPECT_EQ(run("echo bye; exec 0<&- 1>&- 2>&-; sleep 0.3; exit 4"), 4);
  EXPECT_TRUE(logged("bye\r\n")) << log;
  EXPECT_GE(host.childWaits, 1);
}

TEST_F(ChildTest, EndingTheRunEndsAndReapsTheChild) {
  const char* commands[] = {
      "echo pid:$$.; exec sleep 60",
      "echo pid:$$.; exec 0<&- 1>&- 2>&-; exec sleep 60",  // no terminal left to close
  };
  for (const char* command : commands) {
    log.clear();
    // The front-end ends the run once the child has told its process id.
    host.onWait = [&](Machine&) {
      if (log.find(".\r\n") != std::string::npos) throw HostExit{9};
    };
    EXPECT_THROW(run(command), HostExit) << command;
    const size_t at = log.find("pid:");
    ASSERT_NE(at, std::string::npos) << log;
    const pid_t pid = static_cast<pid_t>(std::stol(log.substr(at + 4)));
    // Gone, and reaped: not even a zombie answers.
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1) << command;
    EXPECT_EQ(errno, ESRCH) << command;
  }
}

}  // namespace
}  // namespace pc98
