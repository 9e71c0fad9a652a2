// Mapped views of host files: the bytes are the file's, a file cut short
// under a view reads as zeros past its new end and says so instead of ending
// the process, and a bus error anywhere else still ends it.
#include "pc98/file_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "pc98/dos.h"
#include "support/test_support.h"

namespace pc98 {
namespace {

constexpr int64_t kPage = 4096;

std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  return bytes;
}

// Reads each byte of the range through a volatile pointer, as a walk would.
std::vector<uint8_t> look(const FileView& view, int64_t from, int64_t to) {
  std::vector<uint8_t> out;
  const volatile uint8_t* bytes = view.data();
  for (int64_t i = from; i < to; ++i) out.push_back(static_cast<uint8_t>(bytes[i]));
  return out;
}

TEST(FileView, HoldsTheFilesBytesFromAPageOn) {
  testsupport::TempDrive drive;
  const std::vector<uint8_t> bytes = pattern(3 * kPage + 100);
  const std::string path = drive.file("data.bin", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const FileView view = FileView::map(fd, kPage, 2 * kPage + 100);
  ::close(fd);  // the view outlives the descriptor
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.size(), 2 * kPage + 100);
  EXPECT_EQ(look(view, 0, view.size()), std::vector<uint8_t>(bytes.begin() + kPage, bytes.end()));
  EXPECT_FALSE(view.cut());

  // What cannot be mapped gives an empty view: not a page boundary, nothing
  // to map, not a plain file.
  const int again = ::open(path.c_str(), O_RDONLY);
  EXPECT_TRUE(FileView::map(again, 100, kPage).empty());
  EXPECT_TRUE(FileView::map(again, 0, 0).empty());
  ::close(again);
  const int folder = ::open(drive.root().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(FileView::map(folder, 0, kPage).empty());
  ::close(folder);
}

TEST(FileView, AFileCutShortReadsAsZerosPastItsNewEndAndSaysSo) {
  testsupport::TempDrive drive;
  const std::vector<uint8_t> bytes = pattern(6 * kPage);
  const std::string path = drive.file("data.bin", bytes);
  const std::string other = drive.file("other.bin", bytes);
  const int fd = ::open(path.c_str(), O_RDONLY);
  const int otherFd = ::open(other.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_GE(otherFd, 0);
  FileView view = FileView::map(fd, 0, 6 * kPage);
  const FileView untouched = FileView::map(otherFd, 0, 6 * kPage);
  ASSERT_FALSE(view.empty());
  ASSERT_FALSE(untouched.empty());
  EXPECT_EQ(look(view, 0, kPage), std::vector<uint8_t>(bytes.begin(), bytes.begin() + kPage));

  // Another program cuts the file to two pages and a half.
  ASSERT_EQ(::truncate(path.c_str(), 2 * kPage + kPage / 2), 0);
  // Up to the new end the bytes are still the file's, and nothing is said.
  EXPECT_EQ(look(view, 0, 2 * kPage + kPage / 2),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 2 * kPage + kPage / 2));
  EXPECT_FALSE(view.cut());
  // Past it, in the pages lost (the fault is at the fifth page, then at none
  // of the pages after it): zeros, and the view says it was cut.
  EXPECT_EQ(look(view, 4 * kPage, 6 * kPage), std::vector<uint8_t>(2 * kPage, 0));
  EXPECT_TRUE(view.cut());
  EXPECT_EQ(look(view, 3 * kPage, 4 * kPage), std::vector<uint8_t>(kPage, 0));
  EXPECT_FALSE(untouched.cut());
  EXPECT_EQ(look(untouched, 0, 6 * kPage), bytes);

  // A view mapped afresh where the old one was starts uncut.
  view = FileView();
  const FileView fresh = FileView::map(fd, 0, 2 * kPage);
  EXPECT_FALSE(fresh.cut());
  ::close(fd);
  ::close(otherFd);
}

TEST(FileViewDeathTest, ABusErrorOutsideEveryViewStillEndsTheProgram) {
  testsupport::TempDrive drive;
  const std::string path = drive.file("data.bin", pattern(4 * kPage));
  // The handler is in place once any view was made.
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const FileView view = FileView::map(fd, 0, 4 * kPage);
  ASSERT_FALSE(view.empty());
  EXPECT_DEATH(
      {
        // A mapping of the program's own, not a view: cut short, read past
        // its end.
        void* own = mmap(nullptr, 4 * kPage, PROT_READ, MAP_SHARED, fd, 0);
        if (own == MAP_FAILED) _exit(0);
        if (::truncate(path.c_str(), kPage) != 0) _exit(0);
        const volatile uint8_t* bytes = static_cast<const uint8_t*>(own);
        _exit(bytes[3 * kPage]);
      },
      "");
  ::close(fd);
}

TEST(FileView, DosMapsOnlyItsOpenFiles) {
  testsupport::TempDrive drive;
  const std::vector<uint8_t> bytes = pattern(kPage + 9);
  drive.file("REC.TQD", bytes);
  Dos dos;
  dos.setDrive('A', drive.root().string());
  const int handle = dos.open("A:\\REC.TQD", Dos::kRead);
  ASSERT_GE(handle, Dos::kFirstFileHandle);
  const FileView view = dos.mapView(handle, 0, kPage + 9);
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(look(view, 0, kPage + 9), bytes);
  EXPECT_TRUE(dos.mapView(handle + 1, 0, kPage).empty());
  EXPECT_TRUE(dos.mapView(1, 0, kPage).empty());  // a device
  dos.close(handle);
}

}  // namespace
}  // namespace pc98
