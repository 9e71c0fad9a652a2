// The stand-in tape recorder controller (tools/vtrpeer) as TAPVUE meets it on
// the serial line: the link's commands run against the real program over a
// pseudo-terminal, and its log shows what it received.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/devices.h"
#include "devices_fixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tapvue::devicestest {
namespace {

// A front-end whose idle device polls wait (without spinning) for the
// controller's reply, as the window's do for a tick, but long enough that a
// separate process always answers in time.
class WaitingHost : public FakeHost {
 public:
  void poll(pc98::Machine& m, pc98::PollKind kind, bool idle) override {
    if (idle && kind == pc98::PollKind::Device && m.aux.fd() >= 0 && !m.aux.inputReady()) {
      pollfd p{m.aux.fd(), POLLIN, 0};
      ::poll(&p, 1, 200);
    }
    FakeHost::poll(m, kind, idle);
  }
};

struct PeerProcess {
  pid_t pid = -1;
  ~PeerProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

TEST(VtrPeer, AnswersTheLinkAsADeckWould) {
  const fs::path peer = fs::path(TAPVUE_BINARY_DIR) / "tools" / "vtrpeer";
  if (!fs::exists(peer)) GTEST_SKIP() << "vtrpeer is not built";
  std::string name = (fs::temp_directory_path() / "tapvue-vtrpeer-XXXXXX").string();
  const char* made = mkdtemp(name.data());
  ASSERT_NE(made, nullptr) << "no temporary folder";
  const fs::path folder = made;
  const fs::path log = folder / "received.log";

  pc98::Machine machine;
  Program p{machine};
  WaitingHost host;
  std::string console;
  machine.host = &host;
  machine.consoleListener = [&console](std::string_view bytes) { console.append(bytes); };
  std::string error;
  ASSERT_TRUE(machine.aux.configure("pty", error)) << error;

  PeerProcess process;
  const std::string peerPath = peer.string();
  const std::string logPath = log.string();
  const char* argv[] = {peerPath.c_str(), "--device", machine.aux.ptyPath().c_str(),
                        "--position",     "123:15",   "--log",
                        logPath.c_str(),  nullptr};
  ASSERT_EQ(posix_spawn(&process.pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ),
            0);

  EXPECT_EQ(vtrKey(p, 2), 0);  // pause
  machine.keyboard.shiftState = pc98::kShift;
  vtrPlayAt(p, 1000);  // "G"
  EXPECT_EQ(p.vtr.tapeOffset, 12350 - 1000);
  machine.keyboard.shiftState = 0;
  vtrPlayAt(p, 5000);  // "g": 163.50 s on the tape
  EXPECT_STREQ(p.vtr.line, "AO\r");
  EXPECT_NE(console.find("JP163:15"), std::string::npos);

  // The deck plays after the jump, so "G" asks for the pause first.
  machine.keyboard.shiftState = pc98::kShift;
  host.keys.push_back(TypedKey{kKeyY});
  p.vtr.tapeOffset = 0;
  vtrPlayAt(p, 5000);
  EXPECT_EQ(p.vtr.tapeOffset, 0);
  EXPECT_NE(console.find(pc98::toSjis("テープを一時停止にしてコマンドを実行して下さい PLAY\r")),
            std::string::npos);
  EXPECT_EQ(vtrKey(p, 2), 0);
  vtrPlayAt(p, 5000);
  EXPECT_EQ(p.vtr.tapeOffset, 16350 - 5000);

  kill(process.pid, SIGTERM);
  int status = 0;
  waitpid(process.pid, &status, 0);
  process.pid = -1;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(
      text.str().find("< PS\n> CP\n> AO\n< DS0\n> CP\n> PLAY-PS\n> AO\n< RP0\n> CP\n> PG0123\n"),
      0u)
      << text.str();
  EXPECT_NE(text.str().find("< JP163:15\n"), std::string::npos);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace tapvue::devicestest
