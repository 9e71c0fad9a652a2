// The devices' notes beside the screen (the window's title): the line a run
// made for its peer, and the virtual printer's latest page.
#include "frontend/device_notes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace tapvue {
namespace {

namespace fs = std::filesystem;

TEST(DeviceNotes, NameTheLineAndTheLatestPage) {
  testsupport::TempDrive drive;
  const std::string folder = drive.root().string();
  pc98::Machine machine;
  EXPECT_EQ(deviceNotes(machine), "");
  std::string error;
  ASSERT_TRUE(machine.aux.configure("pty", error)) << error;
  ASSERT_TRUE(machine.printer.configure("png:" + folder, error)) << error;
  EXPECT_EQ(deviceNotes(machine), "  [serial line " + machine.aux.ptyPath() + "]");
  testing::internal::CaptureStderr();
  for (char c : std::string("\x1bT18\x1bJ0001\x01\x00\x00\r\n", 14)) {
    machine.printer.putByte(static_cast<uint8_t>(c));
  }
  machine.printer.flush();
  const std::string page = folder + "/tapvue-print-1.png";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tapvue: printer: printed " + page + "\n");
  EXPECT_EQ(deviceNotes(machine),
            "  [serial line " + machine.aux.ptyPath() + "]  [printed " + page + "]");
  EXPECT_TRUE(fs::exists(page));
}

}  // namespace
}  // namespace tapvue
