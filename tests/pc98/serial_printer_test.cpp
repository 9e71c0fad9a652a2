// The serial line's backends (dead device, our own pseudo-terminal, a TCP
// peer, a path) and the printer's (a file, a command's standard input).
#include "pc98/serial_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pc98 {
namespace {

// Waits (without spinning) until fd has input, at most a generous limit so
// that a broken port fails the test instead of hanging it.
bool waitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 5000) == 1;
}

std::string readAvailable(int fd, size_t want) {
  std::string got;
  while (got.size() < want && waitReadable(fd)) {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// Bytes a peer sends, as the port reads them one by one.
std::string readPort(AuxPort& port, size_t want) {
  std::string got;
  while (got.size() < want) {
    if (!port.inputReady()) {
      if (!waitReadable(port.fd())) break;
      continue;
    }
    const int b = port.readByte();
    if (b < 0) break;
    got.push_back(static_cast<char>(b));
  }
  return got;
}

void exchange(AuxPort& port, int peer) {
  const uint8_t command[] = {'D', 'S', '0', '\r'};
  EXPECT_EQ(port.write(command, 4), 4);
  EXPECT_EQ(readAvailable(peer, 4), "DS0\r");

  EXPECT_FALSE(port.inputReady());
  EXPECT_EQ(port.readByte(), -1);
  // CR, LF and the bytes above 7Fh pass untouched.
  const std::string reply = "CP\r\n\x80\xff";
  ASSERT_EQ(::write(peer, reply.data(), reply.size()), ssize_t(reply.size()));
  EXPECT_EQ(readPort(port, reply.size()), reply);
  EXPECT_FALSE(port.inputReady());
  EXPECT_EQ(port.readByte(), -1);
}

TEST(AuxPort, TheDeadDeviceTakesEverythingAndGivesNothing) {
  for (const char* setting : {"", "none"}) {
    AuxPort port;
    std::string error;
    ASSERT_TRUE(port.configure(setting, error)) << error;
    const uint8_t bytes[] = {'R', 'W', '\r'};
    EXPECT_EQ(port.write(bytes, 3), 3);
    EXPECT_FALSE(port.inputReady());
    EXPECT_EQ(port.readByte(), -1);
    EXPECT_EQ(port.write(nullptr, -1), -1);
  }
}

TEST(AuxPort, PseudoTerminalLoopback) {
  AuxPort port;
  std::string error;
  ASSERT_TRUE(port.configure("pty", error)) << error;
  ASSERT_FALSE(port.ptyPath().empty());
  // Bytes written before the peer comes are kept for it.
  const uint8_t early[] = {'P', 'L', '\r'};
  EXPECT_EQ(port.write(early, 3), 3);
  const int peer = ::open(port.ptyPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(peer, 0);
  EXPECT_EQ(readAvailable(peer, 3), "PL\r");
  exchange(port, peer);
  ::close(peer);
  // The peer's going away is no input and no error.
  EXPECT_FALSE(port.inputReady());
  EXPECT_EQ(port.readByte(), -1);
}

TEST(AuxPort, AnExistingPseudoTerminalByPath) {
  AuxPort far;
  std::string error;
  ASSERT_TRUE(far.configure("pty", error)) << error;
  AuxPort port;
  ASSERT_TRUE(port.configure(far.ptyPath(), error)) << error;
  const uint8_t bytes[] = {'F', 'F', '\r'};
  EXPECT_EQ(port.write(bytes, 3), 3);
  EXPECT_EQ(readPort(far, 3), "FF\r");
  EXPECT_EQ(far.write(bytes, 2), 2);
  EXPECT_EQ(readPort(port, 2), "FF");
}

TEST(AuxPort, TcpPeer) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::string setting = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  AuxPort port;
  std::string error;
  ASSERT_TRUE(port.configure(setting, error)) << error;
  const int peer = accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  exchange(port, peer);
  ::close(peer);
  ::close(listener);
  // A peer that is gone: no input, and writes fail instead of killing us.
  EXPECT_FALSE(port.inputReady());
  const uint8_t bytes[] = {'S', 'T', '\r'};
  int last = 0;
  for (int i = 0; i < 3; ++i) last = port.write(bytes, 3);
  EXPECT_EQ(last, -1);
}

TEST(AuxPort, BadSettingsAreRefusedWithAMessage) {
  // A port on which nothing listens: take one, then free it.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  const std::string refused = "tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port));

  const std::pair<std::string, std::string> cases[] = {
      {"/nonexistent/serial", "/nonexistent/serial"},
      {"tcp:", "tcp:HOST:PORT"},
      {"tcp:localhost", "tcp:HOST:PORT"},
      {"tcp:127.0.0.1:", "tcp:HOST:PORT"},
      {refused, "cannot connect"},
      {fs::temp_directory_path().string(), fs::temp_directory_path().string()},
  };
  for (const auto& [setting, words] : cases) {
    AuxPort port;
    std::string error;
    EXPECT_FALSE(port.configure(setting, error)) << setting;
    EXPECT_NE(error.find(words), std::string::npos) << setting << ": " << error;
    // A refused setting leaves the dead device.
    const uint8_t b = 'x';
    EXPECT_EQ(port.write(&b, 1), 1);
    EXPECT_FALSE(port.inputReady());
  }
}

class PrinterTest : public ::testing::Test {
 protected:
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(PrinterPort& printer, const std::string& bytes) {
    for (char c : bytes) printer.putByte(static_cast<uint8_t>(c));
  }
  testsupport::TempDrive drive;
  const fs::path& dir = drive.root();
};

TEST_F(PrinterTest, AFileIsCreatedOnFirstUseAndAppendedTo) {
  const fs::path out = dir / "print.out";
  {
    PrinterPort printer;
    std::string error;
    ASSERT_TRUE(printer.configure(out.string(), error)) << error;
    printer.flush();
    EXPECT_FALSE(fs::exists(out));  // nothing printed, nothing made
    put(printer, std::string("\x1bT18\0\xff\r\n", 8));
    printer.flush();
    EXPECT_EQ(slurp(out), std::string("\x1bT18\0\xff\r\n", 8));
    put(printer,
        "\x1b"
        "A\r\n");
    // Still buffered; the destructor sends it.
  }
  EXPECT_EQ(slurp(out), std::string("\x1bT18\0\xff\r\n\x1b"
                                    "A\r\n",
                                    12));
}

TEST_F(PrinterTest, ACommandGetsThePrintoutOnItsStandardInput) {
  const fs::path out = dir / "piped.out";
  PrinterPort printer;
  std::string error;
  ASSERT_TRUE(printer.configure("|cat >> '" + out.string() + "'", error)) << error;
  // Big enough to need more than one write to the command.
  std::string big;
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7));
  put(printer, big);
  printer.flush();  // ends the printout: the command has finished afterwards
  EXPECT_EQ(slurp(out), big);
  put(printer, "second");
  printer.flush();
  EXPECT_EQ(slurp(out), big + "second");
}

TEST_F(PrinterTest, TroubleIsToldOnceAndNeverCrashes) {
  struct Case {
    std::string setting;
    std::string words;
  };
  const Case cases[] = {
      {"|exit 3", "status 3"},                                          // takes nothing, ends badly
      {"|head -c 10 >/dev/null", "before it took the whole printout"},  // stops early
      {"|cat >/dev/null", ""},                                          // takes it all
      {(dir / "no" / "such" / "file").string(), "cannot write"},
  };
  for (const Case& c : cases) {
    PrinterPort printer;
    std::string error;
    ASSERT_TRUE(printer.configure(c.setting, error)) << error;
    testing::internal::CaptureStderr();
    put(printer, std::string(1 << 20, 'x'));
    printer.flush();
    const std::string told = testing::internal::GetCapturedStderr();
    if (c.words.empty()) {
      EXPECT_EQ(told, "") << c.setting;
    } else {
      EXPECT_NE(told.find(c.words), std::string::npos) << c.setting << ": " << told;
      // One message, not one per byte or per chunk.
      EXPECT_EQ(told.find('\n'), told.size() - 1) << c.setting << ": " << told;
    }
  }
  // A broken pipe leaves no signal behind to strike later.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST_F(PrinterTest, BadSettingsAreRefused) {
  PrinterPort printer;
  std::string error;
  EXPECT_FALSE(printer.configure("|  ", error));
  EXPECT_NE(error.find("command"), std::string::npos);
  EXPECT_FALSE(printer.configure(dir.string(), error));
  EXPECT_NE(error.find("folder"), std::string::npos);
  // "none" drops what is printed.
  ASSERT_TRUE(printer.configure("none", error));
  put(printer, "gone");
  printer.flush();
}

}  // namespace
}  // namespace pc98

namespace pc98 {
namespace {

TEST_F(PrinterTest, ACommandThatHangsIsEndedWithEverythingItStarted) {
  struct Case {
    std::string command;
    std::string words;
  };
  const std::string tag = std::to_string(::getpid());
  const Case cases[] = {
      // Takes nothing: all of the printout is lost.
      {"sleep 1001." + tag, "took nothing for 0.3 s and was stopped: 5000 of 5000 bytes"},
      // Takes it all, then does not end; its child is ended with it.
      {"cat >/dev/null; sleep 1002." + tag, "did not end 0.3 s after the printout; it was stopped"},
  };
  for (const Case& c : cases) {
    PrinterPort printer;
    printer.setTimeLimits(300, 300);
    std::string error;
    ASSERT_TRUE(printer.configure("|" + c.command, error)) << error;
    testing::internal::CaptureStderr();
    put(printer, std::string(5000, 'x'));
    printer.flush();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(c.words), std::string::npos) << told;
    EXPECT_EQ(testsupport::processesWith(c.command.substr(c.command.find("sleep"))), 0)
        << c.command;
  }
}

}  // namespace
}  // namespace pc98
