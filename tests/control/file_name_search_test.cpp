// The expansion of the file-name pattern: the matching rule as a table, and
// nextFileName over a real folder tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "control/program_entry.h"
#include "control_fixture.h"

namespace tapvue {
namespace {

using testing::ControlRig;
using testing::InFolder;
using testing::TempTree;

struct MatchCase {
  const char* name;
  const char* component;
  bool matches;
};

class MatchesComponent : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchesComponent, FollowsTheRule) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(matchesComponent(c.name, c.component), c.matches)
      << "name " << c.name << " component " << c.component;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MatchesComponent,
    ::testing::Values(
        // "*" alone: names without an extension only, and never "." or "..".
        MatchCase{"DATA", "*", true}, MatchCase{"DATA.TQD", "*", false}, MatchCase{".", "*", false},
        MatchCase{"..", "*", false},
        // "*.*" takes everything, the dot entries included.
        MatchCase{"DATA.TQD", "*.*", true}, MatchCase{"DATA", "*.*", true},
        MatchCase{".", "*.*", true}, MatchCase{"..", "*.*", true},
        MatchCase{"d*.tqd", "D*.TQD", false},  // names come upper-cased
        MatchCase{"DATA.TQD", "D*.TQD", true}, MatchCase{"DATA.TQD", "D*", false},
        MatchCase{"D.TQD", "D*.TQD", true}, MatchCase{"ADATA.TQD", "D*.TQD", false},
        // "?" is exactly one character, never the end of the part.
        MatchCase{"TQ1.TQD", "TQ?.TQD", true}, MatchCase{"TQ.TQD", "TQ?.TQD", false},
        MatchCase{"TQ12.TQD", "TQ?.TQD", false}, MatchCase{"TQ1.TQ", "TQ?.TQ?", false},
        // "*" followed by more pattern tries every split.
        MatchCase{"ABCABD", "*ABD", true}, MatchCase{"ABCABC", "*ABD", false},
        MatchCase{"AXBXC", "A*B*C", true}, MatchCase{"AXBX", "A*B*C", false},
        MatchCase{"AB", "A*?B", false}, MatchCase{"AXB", "A*?B", true}, MatchCase{"", "*", true},
        MatchCase{"A", "", false},
        // The extension is compared up to a further dot of the name only.
        MatchCase{"A.B.C", "*.B", true}, MatchCase{"A.B.C", "*.C", false},
        MatchCase{"A.", "*.", true}, MatchCase{"A", "A.", true}, MatchCase{"A.TQD", "A.", false}));

// nextFileName over a tree:
//   data.tqd  DataRecording.tqd  notes.txt  plain  tq.tqd
//   one/tq.tqd  two/tq.tqd  three/other.tqd  ext.dir/tq.tqd
//   sub/x.tqd  sub/y.dat
class NextFileName : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f :
         {"data.tqd", "DataRecording.tqd", "notes.txt", "plain", "tq.tqd", "one/tq.tqd",
          "two/tq.tqd", "three/other.tqd", "ext.dir/tq.tqd", "sub/x.tqd", "sub/y.dat"}) {
      tree.file(f, {1, 2, 3});
    }
    rig.machine.dos.setDrive('A', tree.root().string());
  }

  // Every path the pattern gives, in the order given; stops a runaway search.
  std::vector<std::string> expand(const std::string& pattern) {
    std::vector<std::string> paths;
    std::string path = "junk";
    int r = nextFileName(rig.program, &pattern, path, rig.program.fileSearch);
    while (r == 0 && paths.size() < 100) {
      EXPECT_FALSE(path.empty());
      paths.push_back(path);
      r = nextFileName(rig.program, nullptr, path, rig.program.fileSearch);
    }
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(path.empty());
    // Once done it stays done.
    EXPECT_EQ(nextFileName(rig.program, nullptr, path, rig.program.fileSearch), -1);
    return paths;
  }
  static std::set<std::string> asSet(const std::vector<std::string>& v) {
    return {v.begin(), v.end()};
  }

  TempTree tree;
  ControlRig rig;
};

TEST_F(NextFileName, PlainNamesAreHandedOnOnceAsTheyAre) {
  // Without a "*" a name is not searched, whether it exists or not; "?"
  // alone does not make a wildcard.
  for (const char* pattern : {"a:data.tqd", "a:nothing.tqd", "a:tq?.tqd", "tq?.tqd"}) {
    EXPECT_EQ(expand(pattern), std::vector<std::string>{pattern}) << pattern;
  }
  EXPECT_TRUE(rig.output.empty());
}

TEST_F(NextFileName, ADriveStandsForAllItsFiles) {
  EXPECT_EQ(asSet(expand("a:")), (std::set<std::string>{"a:data.tqd", "a:DataRecording.tqd",
                                                        "a:notes.txt", "a:plain", "a:tq.tqd"}));
}

TEST_F(NextFileName, FolderPatternsGetAllTheirFiles) {
  InFolder here(tree.root());
  // The user's own separator stays in the paths built.
  EXPECT_EQ(asSet(expand("sub\\")), (std::set<std::string>{"sub\\x.tqd", "sub\\y.dat"}));
  EXPECT_EQ(asSet(expand("sub/")), (std::set<std::string>{"sub/x.tqd", "sub/y.dat"}));
  EXPECT_EQ(asSet(expand("sub")), (std::set<std::string>{"sub\\x.tqd", "sub\\y.dat"}));
  EXPECT_EQ(asSet(expand("SUB")), (std::set<std::string>{"SUB\\x.tqd", "SUB\\y.dat"}));
  EXPECT_EQ(asSet(expand("a:sub")), (std::set<std::string>{"a:sub\\x.tqd", "a:sub\\y.dat"}));
}

TEST_F(NextFileName, WildcardsInTheNameFollowTheMatchingRule) {
  InFolder here(tree.root());
  // Long and lower-case host names are found and kept as the host spells them.
  EXPECT_EQ(asSet(expand("d*.tqd")), (std::set<std::string>{"data.tqd", "DataRecording.tqd"}));
  EXPECT_EQ(asSet(expand("D*.TQD")), (std::set<std::string>{"data.tqd", "DataRecording.tqd"}));
  EXPECT_TRUE(expand("d*").empty());
  EXPECT_EQ(asSet(expand("*")), (std::set<std::string>{"plain"}));
  EXPECT_EQ(asSet(expand("t?.t*")), (std::set<std::string>{"tq.tqd"}));
}

TEST_F(NextFileName, WildcardFolderLevelsTakeEverySubfolderButNotTheCurrentOne) {
  InFolder here(tree.root());
  // ext.dir has an extension, so "*" passes it by; three has no tq.tqd;
  // the plain file "plain" is no folder to look into.
  EXPECT_EQ(asSet(expand("*\\tq.tqd")), (std::set<std::string>{"one\\tq.tqd", "two\\tq.tqd"}));
  EXPECT_EQ(asSet(expand("*/tq.tqd")), (std::set<std::string>{"one/tq.tqd", "two/tq.tqd"}));
  EXPECT_EQ(asSet(expand("a:*\\*.tqd")),
            (std::set<std::string>{"a:one\\tq.tqd", "a:two\\tq.tqd", "a:three\\other.tqd",
                                   "a:sub\\x.tqd"}));
  EXPECT_TRUE(rig.output.empty());
}

TEST_F(NextFileName, SearchesAcrossFolderLevelsResumeWhereTheyWere) {
  // Several files under several folders: every pair comes once.
  for (const char* f : {"deep/a1/f1.tqd", "deep/a1/f2.tqd", "deep/a2/f3.tqd", "deep/a3/g.txt"}) {
    tree.file(f, {1});
  }
  const std::vector<std::string> paths = expand("a:deep\\a*\\*.tqd");
  EXPECT_EQ(paths.size(), asSet(paths).size()) << "a path came twice";
  EXPECT_EQ(asSet(paths), (std::set<std::string>{"a:deep\\a1\\f1.tqd", "a:deep\\a1\\f2.tqd",
                                                 "a:deep\\a2\\f3.tqd"}));
}

TEST_F(NextFileName, AFolderRemovedDuringTheSearchEndsItWithoutLooping) {
  for (const char* f : {"w/a/f.tqd", "w/b/f.tqd", "w/c/f.tqd"}) tree.file(f, {1});
  const std::string pattern = "a:w\\*\\f.tqd";
  std::string path;
  ASSERT_EQ(nextFileName(rig.program, &pattern, path, rig.program.fileSearch), 0);
  // The folder matched at the upper level goes away before the search resumes.
  const std::string first = path.substr(path.find('\\') + 1, 1);
  std::filesystem::remove_all(tree.root() / "w" / first);
  std::set<std::string> seen{path};
  int calls = 0;
  while (nextFileName(rig.program, nullptr, path, rig.program.fileSearch) == 0) {
    ASSERT_LT(++calls, 10) << "the search loops";
    EXPECT_TRUE(seen.insert(path).second) << path << " came twice";
  }
  EXPECT_TRUE(path.empty());
}

TEST_F(NextFileName, PatternsPastTheirLimitsAreRefusedWithAMessage) {
  struct Case {
    std::string pattern;
    std::string message;
  };
  const std::string longName(85, 'x');
  const std::vector<Case> cases = {
      {"*\\*\\*\\*\\*\\*", "\nファイル名のワイルドカードは 5 階層までです：*\\*\\*\\*\\*\\*\n"},
      {"*\\*\\*\\*\\*\\x", "\nファイル名のワイルドカードは 5 階層までです：*\\*\\*\\*\\*\\x\n"},
      {longName + "*", "\nファイル名が長すぎます（84 バイトまで）：" + longName + "*\n"},
      {longName, "\nファイル名が長すぎます（80 バイトまで）：" + longName + "\n"},
  };
  for (const Case& c : cases) {
    ControlRig fresh;
    std::string path = "junk";
    EXPECT_EQ(nextFileName(fresh.program, &c.pattern, path, fresh.program.fileSearch), -1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(fresh.output, testing::sjis(c.message)) << c.pattern;
    EXPECT_TRUE(fresh.program.control.patternRefused);
    EXPECT_EQ(nextFileName(fresh.program, nullptr, path, fresh.program.fileSearch), -1);
  }
  // Five levels are still fine.
  const std::string pattern = "a:*\\*\\*\\*\\*";
  std::string path;
  nextFileName(rig.program, &pattern, path, rig.program.fileSearch);
  EXPECT_FALSE(rig.program.control.patternRefused);
}

TEST_F(NextFileName, PathsPastTheBufferAreSkippedWithAMessage) {
  const std::string longFolder(75, 'L');
  tree.file(longFolder + "/tq.tqd", {1});
  InFolder here(tree.root());
  const std::vector<std::string> paths = expand("*\\tq.tqd");
  EXPECT_EQ(asSet(paths), (std::set<std::string>{"one\\tq.tqd", "two\\tq.tqd"}));
  EXPECT_EQ(rig.output, testing::sjis("\nパス名が長すぎるので飛ばします（80 バイトまで）：" +
                                      longFolder + "\\tq.tqd\n"));
}

}  // namespace
}  // namespace tapvue
