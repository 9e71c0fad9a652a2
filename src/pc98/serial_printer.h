// The serial line (DOS handle 3, AUX) and the printer BIOS as byte ports, each
// with a host backend chosen by a host option:
//   --aux none | PATH (a serial device or pseudo-terminal) | pty | tcp:HOST:PORT
//   --printer none | FILE | "|COMMAND" (bytes to the command's standard input)
//             | png:DIR | pdf:FILE (the virtual printer's pages)
// Both start as "none": the line is a dead device (writes vanish, nothing is
// ever received) and a printout goes nowhere. The front-ends make the virtual
// printer, into the current folder, the printer of a run without --printer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc98/print_pages.h"

namespace pc98 {

class AuxPort {
 public:
  AuxPort();
  ~AuxPort();
  AuxPort(const AuxPort&) = delete;
  AuxPort& operator=(const AuxPort&) = delete;

  // Opens the backend; false with a message in error when it cannot be used.
  bool configure(const std::string& setting, std::string& error);
  // The slave path of a "pty" backend (for the peer to open), else empty.
  const std::string& ptyPath() const { return ptyPath_; }

  // INT 21h 40h with BX=3: all bytes or -1.
  int write(const uint8_t* bytes, int count);
  // INT 21h 4406h: true when at least one byte can be read at once.
  bool inputReady();
  // INT 21h 3Fh with CX=1: one byte, or -1 when none could be read.
  int readByte();
  int fd() const { return fd_; }

  // A line to a peer that has not gone away (a TCP peer that closed, a
  // pseudo-terminal whose other side is gone, make the dead device).
  bool live() const { return fd_ >= 0 && !hungUp_; }
  // The program waits for a reply on a live line: set by a write and by an
  // input status that found nothing, ended by the next blocking read of the
  // keyboard (endReplyWait). Front-ends let real time pass meanwhile.
  bool replyAwaited() const { return replyAwaited_ && live(); }
  void endReplyWait() { replyAwaited_ = false; }
  // Blocks up to ms (without using the CPU) until a byte can be read; at
  // once when one is waiting or the line is not live.
  void waitForInput(int ms);
  // Bytes taken from the line that the program has not read yet.
  bool inputBuffered() const { return inputPos_ < input_.size(); }
  // Milliseconds since a byte last went out or came in.
  int64_t msSinceActivity() const;

  // How long a connection or a write that the peer does not take may wait.
  static constexpr int kTimeLimitMs = 5000;

 private:
  void reset();
  // Reads what is waiting, without blocking, into the input buffer.
  void fill();

  int fd_ = -1;
  int slaveFd_ = -1;  // a "pty" backend keeps its slave open for the peer
  bool socket_ = false;
  bool hungUp_ = false;
  bool replyAwaited_ = false;
  std::chrono::steady_clock::time_point lastActivity_ = std::chrono::steady_clock::now();
  std::string ptyPath_;
  std::vector<uint8_t> input_;
  size_t inputPos_ = 0;
};

class PrinterPort {
 public:
  PrinterPort();
  ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  bool configure(const std::string& setting, std::string& error);
  // Printer BIOS INT 1Ah AH=11h: one byte; the status is not used. Bytes are
  // buffered and flushed when the printout ends or the machine goes away.
  void putByte(uint8_t byte);
  // Ends the printout: everything is sent, the command is waited for, the
  // virtual printer's page is written.
  void flush();

  // Where the virtual printer put its latest page ("tapvue-print-1.png",
  // "page 2 of prints.pdf"); empty before the first.
  const std::string& lastPage() const { return lastPage_; }
  // Told what went wrong with a printout (bytes lost, no page written), as
  // standard error is told: the machine passes it on to the front-end, whose
  // person may see no standard error.
  std::function<void(const std::string&)> onTrouble;

  // How long a printer that takes no byte at all may hold a printout up, and
  // how long a command may run on after it took the whole printout.
  static constexpr int kNoProgressLimitMs = 5000;
  static constexpr int kCommandEndLimitMs = 30000;
  void setTimeLimits(int noProgressMs, int commandEndMs) {
    noProgressLimitMs_ = noProgressMs;
    commandEndLimitMs_ = commandEndMs;
  }

 private:
  enum class Kind { kNone, kFile, kCommand, kPages };
  // Sends the buffered bytes to the file or the command; keeps the command's
  // input open unless `end` is set, which also waits for the command.
  void drain(bool end);
  void startCommand();
  void endCommand();
  void writePage();
  void report(const std::string& message);
  // "N of M bytes of the printout were lost".
  std::string lostText(int64_t lost) const;

  Kind kind_ = Kind::kNone;
  std::string target_;  // the file's path or the command
  int fd_ = -1;
  pid_t childPid_ = -1;      // also the command's process group
  bool reported_ = false;    // this printout's trouble was told already
  bool refused_ = false;     // the command stopped taking this printout
  bool stalled_ = false;     // the command took nothing for the limit
  std::string fileTrouble_;  // why the file did not take this printout
  int64_t printed_ = 0;      // bytes of this printout so far
  int64_t lost_ = 0;         // bytes of this printout the printer never got
  std::string buffer_;
  std::unique_ptr<PageOutput> pages_;
  std::string lastPage_;
  int noProgressLimitMs_ = kNoProgressLimitMs;
  int commandEndLimitMs_ = kCommandEndLimitMs;
};

}  // namespace pc98
