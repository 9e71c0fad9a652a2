// The tape recorder link end to end: build/tapvue headless against a live
// controller (tools/vtrpeer) on TCP, on the controller's pseudo-terminal and
// on TAPVUE's own (--aux pty), answering at once and after 0.3 s; and a silent
// controller, which the link gives up on after its time limit in real time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frontend/e2e_support.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A program started in the background, its standard output and error read
// through pipes. It is killed and reaped if the test leaves it running.
class Background {
 public:
  Background(const std::string& cwd, const std::string& program,
             const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      if (in >= 0) ::dup2(in, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (::chdir(cwd.c_str()) != 0) _exit(126);
      ::alarm(60);  // a safety net only
      ::execv(program.c_str(), argv.data());
      _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Background() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
  }
  bool started() const { return pid_ > 0; }

  // The first line of standard output (or error) beginning with prefix, its
  // rest; empty when none comes within the limit.
  std::string lineAfter(bool fromStdErr, const std::string& prefix, int limitMs = 10000) {
    std::string& text = fromStdErr ? errText_ : outText_;
    const int fd = fromStdErr ? err_ : out_;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
      size_t at = 0;
      for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
        if (text.compare(at, prefix.size(), prefix) == 0) {
          return text.substr(at + prefix.size(), nl - at - prefix.size());
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
      char chunk[512];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return "";
      text.append(chunk, static_cast<size_t>(n));
    }
  }

  // Waits for the end: the exit status (or -signal), with all of standard
  // error read.
  int wait() {
    int status = 0;
    if (pid_ > 0) {
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    char chunk[512];
    ssize_t n;
    while (err_ >= 0 && (n = ::read(err_, chunk, sizeof chunk)) > 0) {
      errText_.append(chunk, static_cast<size_t>(n));
    }
    return status_;
  }
  const std::string& stdErr() const { return errText_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int status_ = -1;
  std::string outText_;
  std::string errText_;
};

std::string peerPath() {
  return TAPVUE_BINARY_DIR "/tools/vtrpeer";
}

enum class Line { kTcp, kPeersPty, kOwnPty };

struct LinkCase {
  Line line;
  int replyDelayMs;
};

class TapeLinkTest : public testing::TestWithParam<LinkCase> {};

// The digit keys, "G" and "g" against vtrpeer: the pause command, the counter
// set from the tape position at the first page, and the jump to the time of
// the top row three rows on, which must reach the deck; the script ends with
// the "g", while the end of the operation is still awaited.
TEST_P(TapeLinkTest, DigitsCounterAndJumpReachTheDeck) {
  const LinkCase c = GetParam();
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string log = dir / "peer.log";
  const std::vector<std::string> deck = {
      "--position", "123:15", "--log", log, "--reply-delay", std::to_string(c.replyDelayMs)};
  const std::string keys = "y{SHOT:first}{ESC}2{TICKS:300}{ESC}G{TICKS:300}jjj{ESC}g";
  std::vector<std::string> args = {"--headless",    "--keys-text",      keys, "--shots", dir.path(),
                                   "--console-log", dir / "console.log"};
  const std::string recording = TAPVUE_SOURCE_DIR "/samples/demo.tqd";

  std::unique_ptr<Background> peer;
  std::unique_ptr<Background> run;
  if (c.line == Line::kTcp) {
    std::vector<std::string> peerArgs = {"--listen", "0", "--once"};
    peerArgs.insert(peerArgs.end(), deck.begin(), deck.end());
    peer = std::make_unique<Background>(dir.path(), peerPath(), peerArgs);
    const std::string where = peer->lineAfter(false, "vtrpeer: listening on ");
    ASSERT_FALSE(where.empty()) << "vtrpeer did not listen";
    args.insert(args.end(), {"--aux", "tcp:" + where, "--", recording});
    run = std::make_unique<Background>(dir.path(), tapvuePath(), args);
  } else if (c.line == Line::kPeersPty) {
    std::vector<std::string> peerArgs = {"--pty"};
    peerArgs.insert(peerArgs.end(), deck.begin(), deck.end());
    peer = std::make_unique<Background>(dir.path(), peerPath(), peerArgs);
    const std::string path = peer->lineAfter(false, "vtrpeer: serial line at ");
    ASSERT_FALSE(path.empty()) << "vtrpeer made no line";
    args.insert(args.end(), {"--aux", path, "--", recording});
    run = std::make_unique<Background>(dir.path(), tapvuePath(), args);
  } else {
    // TAPVUE makes the line and says where it is; the deck attaches to it.
    args.insert(args.end(), {"--aux", "pty", "--", recording});
    run = std::make_unique<Background>(dir.path(), tapvuePath(), args);
    const std::string path = run->lineAfter(true, "tapvue: serial line at ");
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << "no line named: " << run->stdErr();
    std::vector<std::string> peerArgs = {"--device", path};
    peerArgs.insert(peerArgs.end(), deck.begin(), deck.end());
    peer = std::make_unique<Background>(dir.path(), peerPath(), peerArgs);
  }
  ASSERT_TRUE(run->started() && peer->started());
  // The script is used up once the timeline is back after the jump.
  EXPECT_EQ(run->wait(), 3) << run->stdErr();
  EXPECT_NE(run->stdErr().find("waits for a key"), std::string::npos) << run->stdErr();

  // The times of the top rows, read from the screen.
  const int first = rowLabelSeconds(Planes(dir / "first.gvram"), 25);
  const int later = rowLabelSeconds(Planes(dir / "end.gvram"), 25);
  ASSERT_GE(first, 0);
  ASSERT_GT(later, first);
  const int offset = 12350 - first * 100;
  const int t = later * 100 + offset;
  const std::string jump =
      "JP" + std::to_string(t / 100) + ":" + std::to_string(t % 100 * 30 / 100);

  const std::string console = consoleText(readFile(dir / "console.log"));
  EXPECT_EQ(console.find(sjis("テープ")), std::string::npos) << "a deck message";
  EXPECT_NE(console.find(sjis("ＣＶＣコマンド " + jump + " を実行中です")), std::string::npos);
  // The deck reported the end at once and the text screen is clear again:
  // the line stays in the strip.
  const std::vector<std::string> strip = readLines(dir / "end.status.txt");
  ASSERT_EQ(strip.size(), 2u);
  EXPECT_EQ(strip[1], "ＣＶＣコマンド " + jump + " を実行中です");

  peer.reset();  // ends it, so that its log is complete
  const std::string received = readFile(log);
  EXPECT_EQ(received,
            "< PS\n> CP\n> AO\n"
            "< DS0\n> CP\n> PLAY-PS\n> AO\n< RP0\n> CP\n> PG0123\n> AO\n< RF\n> CP\n> FG15\n"
            "< " +
                jump + "\n> CP\n> AO\n");
}

INSTANTIATE_TEST_SUITE_P(Lines, TapeLinkTest,
                         testing::Values(LinkCase{Line::kTcp, 0}, LinkCase{Line::kTcp, 300},
                                         LinkCase{Line::kPeersPty, 0},
                                         LinkCase{Line::kPeersPty, 300}, LinkCase{Line::kOwnPty, 0},
                                         LinkCase{Line::kOwnPty, 300}),
                         [](const testing::TestParamInfo<LinkCase>& param) {
                           const char* line = param.param.line == Line::kTcp        ? "Tcp"
                                              : param.param.line == Line::kPeersPty ? "PeersPty"
                                                                                    : "OwnPty";
                           return std::string(line) + "After" +
                                  std::to_string(param.param.replyDelayMs) + "ms";
                         });

// A controller that takes the command and never answers: the digit key gives
// up after its limit of 100 ticks, about a second of real time.
TEST(TapeLink, ASilentDeckIsGivenUpOnAfterAboutASecond) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string where = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  Background run(
      dir.path(), tapvuePath(),
      {"--headless", "--keys-text", "y{ESC}5", "--shots", dir.path(), "--console-log",
       dir / "console.log", "--aux", where, "--", TAPVUE_SOURCE_DIR "/samples/demo.tqd"});
  ASSERT_TRUE(run.started());
  pollfd p{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no connection";
  const int line = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(line, 0);
  std::string command;
  while (command.find('\r') == std::string::npos) {
    pollfd q{line, POLLIN, 0};
    ASSERT_EQ(::poll(&q, 1, 10000), 1) << "no command";
    char chunk[64];
    const ssize_t n = ::read(line, chunk, sizeof chunk);
    ASSERT_GT(n, 0);
    command.append(chunk, static_cast<size_t>(n));
  }
  const auto sent = Clock::now();
  EXPECT_EQ(command, "PL\r");
  EXPECT_EQ(run.wait(), 3) << run.stdErr();
  const double waited = std::chrono::duration<double>(Clock::now() - sent).count();
  ::close(line);
  ::close(listener);
  EXPECT_GE(waited, 0.5);
  EXPECT_LE(waited, 2.0);
  EXPECT_NE(consoleText(readFile(dir / "console.log")).find(sjis("テープデッキは正常ですか？")),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
