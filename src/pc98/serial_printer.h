// The serial line (DOS handle 3, AUX) and the printer BIOS as byte ports, each
// with a host backend chosen by a host option:
//   --aux none | PATH (a serial device or pseudo-terminal) | pty | tcp:HOST:PORT
//   --printer FILE | "|COMMAND" (bytes to the command's standard input)
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {

class AuxPort {
 public:
  AuxPort();
  ~AuxPort();
  AuxPort(const AuxPort&) = delete;
  AuxPort& operator=(const AuxPort&) = delete;

  // Opens the backend; false with a message in error when it cannot be used.
  bool configure(const std::string& spec, std::string& error);
  // The slave path of a "pty" backend (for the peer to open), else empty.
  const std::string& ptyPath() const { return ptyPath_; }

  // INT 21h 40h with BX=3: all bytes or -1.
  int write(const uint8_t* bytes, int count);
  // INT 21h 4406h: true when at least one byte can be read at once.
  bool inputReady();
  // INT 21h 3Fh with CX=1: one byte, or -1 when none could be read.
  int readByte();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  std::string ptyPath_;
  uint8_t pending_ = 0;
  bool havePending_ = false;
};

class PrinterPort {
 public:
  PrinterPort();
  ~PrinterPort();
  PrinterPort(const PrinterPort&) = delete;
  PrinterPort& operator=(const PrinterPort&) = delete;

  bool configure(const std::string& spec, std::string& error);
  // Printer BIOS INT 1Ah AH=11h: one byte; the status is not used. Bytes are
  // buffered and flushed when the printout ends or the machine goes away.
  void putByte(uint8_t byte);
  void flush();

 private:
  int fd_ = -1;
  int childPid_ = -1;
  std::string buffer_;
};

}  // namespace pc98
