// STUB: to be replaced.
#include "pc98/dos.h"
namespace pc98 {
struct Dos::OpenFile {};
struct Dos::Search {};
Dos::Dos() {}
Dos::~Dos() {}
void Dos::setDrive(char, std::string) {}
std::string Dos::hostPath(std::string_view p) const { return std::string(p); }
int Dos::open(std::string_view, OpenMode) { return -1; }
int Dos::create(std::string_view, uint8_t) { return -1; }
int Dos::read(int, void*, int) { return -1; }
int Dos::write(int, const void*, int) { return -1; }
int64_t Dos::seek(int, int64_t, Whence) { return -1; }
int Dos::close(int) { return -1; }
int Dos::attributes(std::string_view) const { return -1; }
int Dos::findFirst(std::string_view, uint8_t, DiskTransferArea&) { return -1; }
int Dos::findNext(DiskTransferArea&) { return -1; }
bool Dos::isFileHandle(int h) const { return h >= 5; }
}  // namespace pc98
