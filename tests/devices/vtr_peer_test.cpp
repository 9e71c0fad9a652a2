// The stand-in tape recorder controller (tools/vtrpeer) as TAPVUE meets it on
// the serial line: the link's commands run against the real program over a
// pseudo-terminal, and its log shows what it received.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "devices_fixture.h"

// posix_spawn takes the child's environment as an argument, and POSIX leaves the declaration of
// this variable to the program.
extern char** environ;

namespace fs = std::filesystem;

namespace tapvue::devicestest {
namespace {

// The scripted front-end, whose idle device polls wait (without spinning) for
// the controller's reply, as the window's do for a tick, but long enough that
// a separate process always answers in time.
void waitForReplies(testsupport::ScriptedHost& host) {
  host.onPoll = [](pc98::Machine& m, pc98::PollKind kind, bool idle) {
    // Blocks only when the link is idle on an open line with nothing to read. The poll returns as
    // soon as a byte arrives, so 200 ms is the longest wait and not a fixed delay, and the reading
    // itself stays with the link.
    if (idle && kind == pc98::PollKind::Device && m.aux.fd() >= 0 && !m.aux.inputReady()) {
      pollfd p{m.aux.fd(), POLLIN, 0};
      ::poll(&p, 1, 200);
    }
  };
}

// Owns a child process: an ASSERT that leaves a test early still ends and reaps it. Code that has
// already waited for the child must set pid back to -1.
struct PeerProcess {
  pid_t pid = -1;
  ~PeerProcess() {
    // Guards more than the unstarted case: kill with -1 would signal every process the user may
    // signal.
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

// The exit status of vtrpeer with these arguments, its output thrown away.
int peerStatus(const fs::path& peer, std::vector<std::string> args) {
  // The pointers lead into path and args, so both must stay unchanged until the spawn. args is
  // taken by value because argv needs writable strings.
  std::vector<char*> argv;
  std::string path = peer.string();
  argv.push_back(path.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  PeerProcess process;
  const int r = posix_spawn(&process.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly. Such a failure gives -1, as does a child ended
  // by a signal, so neither can pass for an expected status.
  if (r != 0) return -1;
  int status = 0;
  waitpid(process.pid, &status, 0);
  // Already reaped: the number may belong to another process by the time the destructor runs.
  process.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VtrPeer, RefusesBadOptionsWithAMessage) {
  const fs::path peer = fs::path(TAPVUE_BINARY_DIR) / "tools" / "vtrpeer";
  if (!fs::exists(peer)) GTEST_SKIP() << "vtrpeer is not built";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Arguments that are refused give 2, a device that cannot be opened gives 1. "1:30" is refused
  // because frames run from 0 to 29, and 70000 is beyond the highest TCP port, 65535.
  const Case cases[] = {
      {{"--help"}, 0},
      {{"--bogus"}, 2},
      {{"--position", "1:30"}, 2},
      {{"--position", "x"}, 2},
      {{"--listen", "70000"}, 2},
      {{"--ao-delay"}, 2},
      {{"--pty", "--listen", "0"}, 2},
      {{"--once"}, 2},
      {{"--device", "no such device here"}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peerStatus(peer, c.args), c.status) << c.args.front();
  }
}

TEST(VtrPeer, AnswersTheLinkAsADeckWould) {
  const fs::path peer = fs::path(TAPVUE_BINARY_DIR) / "tools" / "vtrpeer";
  if (!fs::exists(peer)) GTEST_SKIP() << "vtrpeer is not built";
  testsupport::TempDrive folder;
  const fs::path log = folder / "received.log";

  pc98::Machine machine;
  Program p{machine};
  testsupport::ScriptedHost host;
  waitForReplies(host);
  std::string console;
  machine.host = &host;
  machine.consoleListener = [&console](std::string_view bytes) { console.append(bytes); };
  std::string error;
  // Has to come before the spawn, since the path of the pseudo-terminal is one of the controller's
  // arguments.
  ASSERT_TRUE(machine.aux.configure("pty", error)) << error;

  PeerProcess process;
  const std::string peerPath = peer.string();
  const std::string logPath = log.string();
  const char* argv[] = {peerPath.c_str(), "--device", machine.aux.ptyPath().c_str(),
                        "--position",     "123:15",   "--log",
                        logPath.c_str(),  nullptr};
  ASSERT_EQ(posix_spawn(&process.pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ),
            0);

  // "G" accepts only a paused deck, so the pause must come before it.
  EXPECT_EQ(vtrKey(p, 2), 0);  // pause
  machine.keyboard.shiftState = pc98::kShift;
  vtrPlayAt(p, 1000);  // "G"
  // The controller was started at 123:15, which is 12300 + 50 hundredths.
  EXPECT_EQ(p.vtr.tapeOffset, 12350 - 1000);
  machine.keyboard.shiftState = 0;
  vtrPlayAt(p, 5000);  // "g": 163.50 s on the tape
  EXPECT_STREQ(p.vtr.line, "AO\r");
  // 5000 plus the offset 11350 is 16350, and 50 hundredths are 15 frames.
  EXPECT_NE(console.find("JP163:15"), std::string::npos);

  // The deck plays after the jump, so "G" asks for the pause first.
  machine.keyboard.shiftState = pc98::kShift;
  host.script.push_back(TypedKey{kKeyY});
  // Cleared because the last "G" below arrives at 11350 again; an old value left here would hide a
  // read that did nothing.
  p.vtr.tapeOffset = 0;
  vtrPlayAt(p, 5000);
  EXPECT_EQ(p.vtr.tapeOffset, 0);
  // The console receives Shift-JIS bytes, so the text is converted before the search.
  EXPECT_NE(console.find(pc98::toSjis("テープを一時停止にしてコマンドを実行して下さい PLAY\r")),
            std::string::npos);
  EXPECT_EQ(vtrKey(p, 2), 0);
  vtrPlayAt(p, 5000);
  EXPECT_EQ(p.vtr.tapeOffset, 16350 - 5000);

  // The controller is ended and reaped before its log is read, so nothing is still being written
  // to it.
  kill(process.pid, SIGTERM);
  int status = 0;
  waitpid(process.pid, &status, 0);
  process.pid = -1;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // In the log "<" marks what the controller received and ">" what it answered. Position 0
  // requires the log to begin with this exchange, with nothing sent before the pause.
  EXPECT_EQ(
      text.str().find("< PS\n> CP\n> AO\n< DS0\n> CP\n> PLAY-PS\n> AO\n< RP0\n> CP\n> PG0123\n"),
      0u)
      << text.str();
  EXPECT_NE(text.str().find("< JP163:15\n"), std::string::npos);
}

TEST(VtrPeer, ServesTheLinkOverATcpPort) {
  const fs::path peer = fs::path(TAPVUE_BINARY_DIR) / "tools" / "vtrpeer";
  if (!fs::exists(peer)) GTEST_SKIP() << "vtrpeer is not built";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The controller's standard output goes into the pipe, as the test has to learn the port from
  // it.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string path = peer.string();
  // Port 0 lets the system choose a free one, so runs side by side do not collide. The tape length
  // is in seconds.
  std::vector<std::string> args = {path,     "--listen", "0",       "--once",        "--position",
                                   "4000:3", "--state",  "PLAY-PS", "--tape-length", "100000"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  PeerProcess process;
  ASSERT_EQ(posix_spawn(&process.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The port it chose, from its first line.
  std::string said;
  // The line may arrive in pieces, so chunks are gathered up to the newline. The parent's write
  // end is closed by now: if the controller exits early, read returns 0 and the test fails at
  // once.
  while (said.find('\n') == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1) << "vtrpeer said nothing";
    char chunk[128];
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    said.append(chunk, static_cast<size_t>(n));
  }
  ::close(out[0]);
  const std::string prefix = "vtrpeer: listening on ";
  ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
  // Everything between the prefix and the newline is handed on unchanged as the address to connect
  // to.
  const std::string where = said.substr(prefix.size(), said.find('\n') - prefix.size());

  pc98::Machine machine;
  Program p{machine};
  testsupport::ScriptedHost host;
  waitForReplies(host);
  machine.host = &host;
  std::string error;
  ASSERT_TRUE(machine.aux.configure("tcp:" + where, error)) << error;
  EXPECT_EQ(vtrKey(p, 9), 0);  // FF0: to the tape's end, stopped
  EXPECT_EQ(vtrKey(p, 2), 0);  // pause
  int32_t position = 0;
  EXPECT_EQ(vtrReadPosition(p, position), 0);
  // The tape's end: 100000 s in hundredths.
  EXPECT_EQ(position, 10000000);
  // Past 32767 seconds the jump still goes where it should.
  vtrPlayAt(p, 4000000);
  // The deck plays after a jump and would move on, so it is paused before each reading. Times of
  // whole seconds come back exactly, as no frames are rounded.
  EXPECT_EQ(vtrKey(p, 2), 0);
  EXPECT_EQ(vtrReadPosition(p, position), 0);
  EXPECT_EQ(position, 4000000);
  vtrPlayAt(p, 700000);
  EXPECT_EQ(vtrKey(p, 2), 0);
  EXPECT_EQ(vtrReadPosition(p, position), 0);
  EXPECT_EQ(position, 700000);
}

}  // namespace
}  // namespace tapvue::devicestest
