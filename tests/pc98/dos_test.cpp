// DOS files over the host: the wildcard rule, find first/next over a small tree
// with mixed-case and long names, names found whatever their case, and the
// handle table with its reads, writes and seeks.
#include "pc98/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;

namespace pc98 {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(DosWildcard, FollowsTheDosRules) {
  const MatchCase cases[] = {
      {"*.*", "DATA.TQD", true},
      {"*.*", "README", true},
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*", "README", true},
      {"*", "DATA.TQD", false},  // no dot in the pattern: no extension allowed
      {"*", ".", true},
      {"D*", "DINNER", true},
      {"D*", "DATA.TQD", false},
      {"D*.TQD", "data.tqd", true},  // case does not matter
      {"*.TQD", "LONGFILENAME.TQD", true},
      {"*.TQD", "DATA.TQDX", false},
      {"?", "X", true},
      {"?", "XY", false},
      {"?", "", true},  // "?" at the end of a part may match nothing
      {"A??", "A", true},
      {"A??", "ABC", true},
      {"A??", "ABCD", false},
      {"A?C", "AC", false},  // but not in the middle
      {"TQ?.TQD", "TQ1.TQD", true},
      {"TQ?.TQD", "TQ.TQD", true},
      {"TQ.T?D", "TQ.TD", false},
      {"DA*XX.TQD", "DATA.TQD", true},  // "*" takes the rest of its part
      {"DATA.TQD", "DATA.TQD", true},
      {"DATA.TQD", "DATA", false},
      {"DATA", "DATA.TQD", false},
      {"LONGFILENAME.KEYSTROKES", "longfilename.keystrokes", true},
      {"LONGFILENAME.KEY", "longfilename.keystrokes", false},  // any length compares
      {"A.*", "A.B.C", true},                                  // split at the first dot
      {"A.B", "A.B.C", false},
      {"*.TQD", ".notes.tqd", true},  // a host dot-file's leading dot is part of its base
      {"*", ".profile", true},
      {"?", "..", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(dosWildcardMatch(c.pattern, c.name), c.matches)
        << "pattern " << c.pattern << " name " << c.name;
  }
}

TEST(DosWildcard, ShortNamesAreUpperCaseEightDotThree) {
  const std::pair<const char*, const char*> cases[] = {
      {"data.tqd", "DATA.TQD"},
      {"longfilename.keystrokes", "LONGFILE.KEY"},
      {"readme", "README"},
      {".", "."},
      {"..", ".."},
      {"a.b.c", "A.B_C"},
      {".profile", "PROFILE"},
      {".notes.tqd", "NOTES.TQD"},
      {"", ""},
  };
  for (const auto& [host, dos] : cases) EXPECT_EQ(dosShortName(host), dos) << host;
}

// A small tree in a fresh temporary folder, named as drive A.
class DosTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write("DATA.TQD", "0123456789");
    write("data2.tqd", "second");
    write("Mixed.Tqd", "mixed");
    write("longfilename.keystrokes", "long");
    write("readme", "plain");
    write("x", "one");
    write(".hidden.tqd", "secret");
    write("ro.tqd", "locked");
    chmod((root / "ro.tqd").c_str(), 0444);
    fs::create_directory(root / "SubDir");
    write("SubDir/tq.tqd", "inner");
    fs::create_directory(root / "dinner");
    dos.setDrive('a', root.string());
  }
  void write(const std::string& name, const std::string& text) { drive.textFile(name, text); }
  std::string readHost(const std::string& name) {
    std::ifstream in(root / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> findAll(const std::string& pattern, uint8_t attributes) {
    std::vector<std::string> names;
    DiskTransferArea dta;
    for (int r = dos.findFirst(pattern, attributes, dta); r == 0; r = dos.findNext(dta)) {
      names.push_back(dta.hostName);
    }
    return names;
  }

  testsupport::TempDrive drive;
  const fs::path& root = drive.root();
  Dos dos;
};

struct FindCase {
  const char* pattern;
  uint8_t attributes;
  std::vector<std::string> names;
};

TEST_F(DosTree, FindFirstNextListsMatchesInNameOrder) {
  using V = std::vector<std::string>;
  const FindCase cases[] = {
      {"A:*.*", 0,
       V{"DATA.TQD", "Mixed.Tqd", "data2.tqd", "longfilename.keystrokes", "readme", "ro.tqd", "x"}},
      {"A:*.*", kDirectory,
       V{"DATA.TQD", "Mixed.Tqd", "SubDir", "data2.tqd", "dinner", "longfilename.keystrokes",
         "readme", "ro.tqd", "x"}},
      {"A:*.TQD", 0, V{"DATA.TQD", "Mixed.Tqd", "data2.tqd", "ro.tqd"}},
      {"a:*.tqd", kReadOnly | kHidden,
       V{".hidden.tqd", "DATA.TQD", "Mixed.Tqd", "data2.tqd", "ro.tqd"}},
      {"A:D*", 0, V{}},
      {"A:D*", kDirectory, V{"dinner"}},
      {"A:D*.*", 0, V{"DATA.TQD", "data2.tqd"}},
      {"A:?", kDirectory, V{"x"}},
      {"A:*", kDirectory, V{"SubDir", "dinner", "readme", "x"}},
      {"A:LONGFILENAME.KEYSTROKES", 0, V{"longfilename.keystrokes"}},
      {"A:nothing*.xyz", kDirectory, V{}},
      {"A:\\*.TQD", 0, V{"DATA.TQD", "Mixed.Tqd", "data2.tqd", "ro.tqd"}},
      // A subfolder has its "." and ".." entries, which are directories.
      {"A:subdir\\*.*", kDirectory, V{".", "..", "tq.tqd"}},
      {"A:SUBDIR/*.*", kReadOnly | kHidden, V{"tq.tqd"}},
      {"A:SubDir\\*", kDirectory, V{".", ".."}},
      {"A:SubDir\\?", kDirectory, V{"."}},
      {"A:missing\\*.*", kDirectory, V{}},
      {"A:", kDirectory, V{}},
      {"A:SubDir\\", kDirectory, V{}},
      // Back at the drive's root there are no dot entries again.
      {"A:SubDir\\..\\*", kDirectory, V{"SubDir", "dinner", "readme", "x"}},
      {"A:..\\SubDir\\T*.*", 0, V{"tq.tqd"}},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(findAll(c.pattern, c.attributes), c.names)
        << c.pattern << " attributes " << int(c.attributes);
  }
}

TEST_F(DosTree, HostPathsWithoutDriveAreHostPaths) {
  EXPECT_EQ(findAll((root / "SubDir" / "*.*").string(), kDirectory),
            (std::vector<std::string>{".", "..", "tq.tqd"}));
  EXPECT_EQ(findAll((root / "subdir" / "T*.*").string(), 0), (std::vector<std::string>{"tq.tqd"}));
}

// A machine confined to a folder reaches nothing outside it, whatever the
// path: a host path, a drive letter never set, a climb above the folder.
TEST_F(DosTree, AConfinedMachineStaysInItsFolder) {
  Dos confined;
  confined.confineTo((root / "SubDir").string());
  for (const char* path : {"tq.tqd", "\\tq.tqd", "/tq.tqd", "..\\tq.tqd", "../../tq.tqd",
                           "Q:tq.tqd", "Q:\\..\\tq.tqd", "/../SubDir/../tq.tqd"}) {
    EXPECT_EQ(confined.hostPath(path), (root / "SubDir" / "tq.tqd").string()) << path;
  }
  EXPECT_EQ(confined.hostPath("/etc/passwd"), (root / "SubDir" / "etc" / "passwd").string());
  const int h = confined.create("/../made.tqd", 0);
  ASSERT_GT(h, 0);
  confined.close(h);
  EXPECT_TRUE(fs::exists(root / "SubDir" / "made.tqd"));
  DiskTransferArea dta;
  std::vector<std::string> names;
  for (int r = confined.findFirst("*.*", 0, dta); r == 0; r = confined.findNext(dta)) {
    names.push_back(dta.hostName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"made.tqd", "tq.tqd"}));
}

TEST_F(DosTree, TheAreaCarriesAttributeSizeAndShortName) {
  DiskTransferArea dta;
  ASSERT_EQ(dos.findFirst("A:data.tqd", 0, dta), 0);
  EXPECT_EQ(dta.hostName, "DATA.TQD");
  EXPECT_EQ(dta.attribute(), kArchive);
  EXPECT_EQ(dta.size(), 10u);
  EXPECT_STREQ(reinterpret_cast<const char*>(dta.bytes + 30), "DATA.TQD");
  // The packed date is at least 1980-01-01 and has a real month and day.
  const int date = dta.bytes[24] | dta.bytes[25] << 8;
  EXPECT_GE((date >> 5) & 15, 1);
  EXPECT_GE(date & 31, 1);

  ASSERT_EQ(dos.findFirst("A:LONG*.*", 0, dta), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(dta.bytes + 30), "LONGFILE.KEY");
  EXPECT_EQ(dta.hostName, "longfilename.keystrokes");

  ASSERT_EQ(dos.findFirst("A:SUBDIR", kDirectory, dta), 0);
  EXPECT_EQ(dta.attribute(), kDirectory);
  EXPECT_EQ(dta.hostName, "SubDir");

  ASSERT_EQ(dos.findFirst("A:ro.tqd", 0, dta), 0);
  EXPECT_EQ(dta.attribute(), kArchive | kReadOnly);
  ASSERT_EQ(dos.findFirst("A:.hidden.tqd", kHidden, dta), 0);
  EXPECT_EQ(dta.attribute(), kArchive | kHidden);
}

TEST_F(DosTree, SearchesKeepTheirStateInTheirArea) {
  DiskTransferArea outer, inner;
  ASSERT_EQ(dos.findFirst("A:*.TQD", 0, outer), 0);
  EXPECT_EQ(outer.hostName, "DATA.TQD");
  // A second search does not disturb the first one.
  ASSERT_EQ(dos.findFirst("A:SubDir\\*.*", 0, inner), 0);
  ASSERT_EQ(dos.findNext(outer), 0);
  EXPECT_EQ(outer.hostName, "Mixed.Tqd");
  // A copy of the area goes on by itself.
  DiskTransferArea copy = outer;
  ASSERT_EQ(dos.findNext(copy), 0);
  ASSERT_EQ(dos.findNext(outer), 0);
  EXPECT_EQ(copy.hostName, outer.hostName);
  // After the last entry every further call says there is none.
  EXPECT_EQ(dos.findNext(inner), -1);
  EXPECT_EQ(dos.findNext(inner), -1);

  DiskTransferArea blank;
  EXPECT_EQ(dos.findNext(blank), -1);
  // Garbage in the area gives no entry and no crash.
  std::memset(blank.bytes, 0xFF, sizeof blank.bytes);
  EXPECT_EQ(dos.findNext(blank), -1);
}

TEST_F(DosTree, AnOldSearchEndsWhenManyNewerOnesFollow) {
  DiskTransferArea old;
  ASSERT_EQ(dos.findFirst("A:*.*", 0, old), 0);
  for (int i = 0; i < 100; ++i) {
    DiskTransferArea other;
    ASSERT_EQ(dos.findFirst("A:x", 0, other), 0);
  }
  EXPECT_EQ(dos.findNext(old), -1);
}

TEST_F(DosTree, NamesAreFoundWhateverTheirCase) {
  char buffer[16] = {};
  const std::pair<const char*, const char*> cases[] = {
      {"A:data.tqd", "0123456789"},
      {"A:\\DATA.TQD", "0123456789"},
      {"a:MIXED.TQD", "mixed"},
      {"A:subdir\\TQ.TQD", "inner"},
      {"A:SUBDIR/tq.tqd", "inner"},
      {"A:SubDir\\..\\Data.Tqd", "0123456789"},
      {"A:.\\SubDir\\.\\tq.tqd", "inner"},
      {"A:LONGFILENAME.KEYSTROKES", "long"},
      {"A:..\\DATA.TQD", "0123456789"},  // ".." at a drive's root stays there
      {"A:SubDir\\..\\..\\SubDir\\tq.tqd", "inner"},
  };
  for (const auto& [path, text] : cases) {
    const int handle = dos.open(path, Dos::kRead);
    ASSERT_GE(handle, Dos::kFirstFileHandle) << path;
    const int n = dos.read(handle, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), text) << path;
    EXPECT_EQ(dos.close(handle), 0);
  }
}

TEST_F(DosTree, TheExactNameIsPreferred) {
  write("Same.txt", "mixed");
  write("SAME.TXT", "upper");
  char buffer[8] = {};
  const std::pair<const char*, const char*> cases[] = {
      {"A:Same.txt", "mixed"}, {"A:SAME.TXT", "upper"}, {"A:same.txt", "upper"}};
  for (const auto& [path, text] : cases) {
    const int handle = dos.open(path, Dos::kRead);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(std::string(buffer, dos.read(handle, buffer, 5)), text) << path;
    dos.close(handle);
  }
}

TEST_F(DosTree, AttributesOfNames) {
  EXPECT_EQ(dos.attributes("A:data.tqd"), kArchive);
  EXPECT_EQ(dos.attributes("A:subdir"), kDirectory);
  EXPECT_EQ(dos.attributes("A:SubDir\\"), kDirectory);
  EXPECT_EQ(dos.attributes("A:ro.tqd"), kArchive | kReadOnly);
  EXPECT_EQ(dos.attributes("A:.HIDDEN.TQD"), kArchive | kHidden);
  EXPECT_EQ(dos.attributes("A:missing"), -1);
  EXPECT_EQ(dos.attributes(""), -1);
}

TEST_F(DosTree, ReadsAndSeeks) {
  const int h = dos.open("A:DATA.TQD", Dos::kRead);
  ASSERT_GE(h, 0);
  char buffer[16] = {};
  EXPECT_EQ(dos.read(h, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_EQ(dos.seek(h, 2, Dos::kFromCurrent), 6);
  EXPECT_EQ(dos.read(h, buffer, 10), 4);  // a short count at the end
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(dos.read(h, buffer, 10), 0);
  EXPECT_EQ(dos.seek(h, -3, Dos::kFromEnd), 7);
  EXPECT_EQ(dos.read(h, buffer, 1), 1);
  EXPECT_EQ(buffer[0], '7');
  EXPECT_EQ(dos.seek(h, 100, Dos::kFromEnd), 110);  // beyond the end is allowed
  EXPECT_EQ(dos.read(h, buffer, 4), 0);
  EXPECT_EQ(dos.seek(h, -200, Dos::kFromCurrent), -1);  // before the start is not
  EXPECT_EQ(dos.seek(h, 0, Dos::kFromCurrent), 110);    // and the position stays
  EXPECT_EQ(dos.seek(h, 0x100000000LL, Dos::kFromStart), -1);
  EXPECT_EQ(dos.seek(h, 0, static_cast<Dos::Whence>(7)), -1);
  EXPECT_EQ(dos.read(h, buffer, 0), 0);
  EXPECT_EQ(dos.read(h, buffer, -1), -1);
  EXPECT_EQ(dos.write(h, "x", 1), -1);  // opened for reading only
  EXPECT_EQ(dos.close(h), 0);
  EXPECT_EQ(dos.read(h, buffer, 1), -1);
  EXPECT_EQ(dos.close(h), -1);
}

TEST_F(DosTree, CreateAndWrite) {
  const int h = dos.create("A:SubDir\\New.Dat", 0);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos.write(h, "abc", 3), 3);
  EXPECT_EQ(dos.seek(h, 2, Dos::kFromEnd), 5);
  EXPECT_EQ(dos.write(h, "z", 1), 1);
  EXPECT_EQ(dos.write(h, "", 0), 0);
  EXPECT_EQ(dos.close(h), 0);
  // Created under the name as given, in the folder found in another case.
  EXPECT_EQ(readHost("SubDir/New.Dat"), std::string("abc\0\0z", 6));

  // Creating an existing file (found in another case) empties it.
  const int again = dos.create("A:subdir\\NEW.DAT", 0);
  ASSERT_GE(again, 0);
  EXPECT_EQ(dos.write(again, "q", 1), 1);
  char buffer[4] = {};
  EXPECT_EQ(dos.seek(again, 0, Dos::kFromStart), 0);
  EXPECT_EQ(dos.read(again, buffer, 4), 1);
  dos.close(again);
  EXPECT_EQ(readHost("SubDir/New.Dat"), "q");

  const int rw = dos.open("A:DATA.TQD", Dos::kReadWrite);
  ASSERT_GE(rw, 0);
  EXPECT_EQ(dos.seek(rw, 3, Dos::kFromStart), 3);
  EXPECT_EQ(dos.write(rw, "AB", 2), 2);
  dos.close(rw);
  EXPECT_EQ(readHost("DATA.TQD"), "012AB56789");
}

TEST_F(DosTree, BadNamesAndKindsAreRefused) {
  ASSERT_EQ(mkfifo((root / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(dos.open("A:missing.tqd", Dos::kRead), -1);
  EXPECT_EQ(dos.open("A:nofolder\\x", Dos::kRead), -1);
  EXPECT_EQ(dos.open("A:SubDir", Dos::kRead), -1);  // a folder is no file
  EXPECT_EQ(dos.open("A:pipe", Dos::kRead), -1);    // and a pipe neither, without blocking
  EXPECT_EQ(dos.open("", Dos::kRead), -1);
  EXPECT_EQ(dos.open(std::string_view("A:x\0y", 5), Dos::kRead), -1);
  EXPECT_EQ(dos.open("A:x", static_cast<Dos::OpenMode>(9)), -1);
  EXPECT_EQ(dos.create("A:nofolder\\x", 0), -1);
  EXPECT_EQ(dos.create("A:SubDir", 0), -1);
  EXPECT_EQ(dos.create("A:pipe", 0), -1);
  EXPECT_EQ(dos.create("A:dir.new", kDirectory), -1);
  EXPECT_FALSE(fs::exists(root / "dir.new"));
}

TEST_F(DosTree, HandlesAreBoundedAndNeverSharedWhileOpen) {
  std::vector<int> handles;
  for (;;) {
    const int h = dos.open("A:x", Dos::kRead);
    if (h < 0) break;
    handles.push_back(h);
    ASSERT_LT(handles.size(), 100u);
  }
  ASSERT_EQ(handles.size(), size_t(Dos::kMaxHandles - Dos::kFirstFileHandle));
  EXPECT_EQ(handles.front(), Dos::kFirstFileHandle);
  for (size_t i = 1; i < handles.size(); ++i) EXPECT_GT(handles[i], handles[i - 1]);
  EXPECT_EQ(dos.create("A:more", 0), -1);
  // A closed handle can be given out again; the others stay as they are.
  EXPECT_EQ(dos.close(handles[3]), 0);
  EXPECT_EQ(dos.open("A:DATA.TQD", Dos::kRead), handles[3]);
  char c = 0;
  EXPECT_EQ(dos.read(handles[3], &c, 1), 1);
  EXPECT_EQ(c, '0');
  EXPECT_EQ(dos.read(handles[4], &c, 1), 1);
  EXPECT_EQ(c, 'o');
  EXPECT_FALSE(dos.isFileHandle(3));
  EXPECT_TRUE(dos.isFileHandle(5));
}

}  // namespace
}  // namespace pc98
