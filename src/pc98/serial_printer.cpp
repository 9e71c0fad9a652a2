// STUB: to be replaced.
#include "pc98/serial_printer.h"
namespace pc98 {
AuxPort::AuxPort() {}
AuxPort::~AuxPort() {}
bool AuxPort::configure(const std::string&, std::string&) { return true; }
int AuxPort::write(const uint8_t*, int count) { return count; }
bool AuxPort::inputReady() { return false; }
int AuxPort::readByte() { return -1; }
PrinterPort::PrinterPort() {}
PrinterPort::~PrinterPort() {}
bool PrinterPort::configure(const std::string&, std::string&) { return true; }
void PrinterPort::putByte(uint8_t b) { buffer_.push_back(static_cast<char>(b)); }
void PrinterPort::flush() {}
}  // namespace pc98
