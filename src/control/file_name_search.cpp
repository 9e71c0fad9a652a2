// Expansion of the command line's file-name pattern. Wildcards may stand in
// any component of the path; the pattern is cut into levels, one per wildcard
// component, and each level is searched with DOS find-first/next through one
// disk transfer area. A deeper search reuses that area, so going back up a
// level re-runs the level's find-first and skips to the name matched there.
//
// On the host "/" separates components like "\" does; the user's own
// separators and spelling are kept in the paths built, and the names DOS
// returns are taken in the host's real spelling (DiskTransferArea::hostName)
// so that lower-case and long names are found and opened.
#include <string>
#include <string_view>

#include "control/control_state.h"
#include "control/program_entry.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "program.h"

namespace tapvue {
namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/' || c == ':';
}
bool isPathSeparator(char c) {
  return c == '\\' || c == '/';
}
bool isWildcard(char c) {
  return c == '*' || c == '?';
}
bool isHighByte(char c) {
  return static_cast<uint8_t>(c) >= 0x80;
}

std::string upperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// A "*" that does not directly follow a byte of 80h or more makes a wildcard
// pattern; a "?" alone does not.
bool hasStarWildcard(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*' && (i == 0 || !isHighByte(pattern[i - 1]))) return true;
  }
  return false;
}

// The component shortened for the DOS search: cut after the first "*" of the
// part before the dot and after the first "*" of the part after it.
std::string searchPatternOf(std::string_view component) {
  auto cutAfterStar = [](std::string_view part) {
    const size_t star = part.find('*');
    return std::string(star == std::string_view::npos ? part : part.substr(0, star + 1));
  };
  const size_t dot = component.find('.');
  if (dot == std::string_view::npos) return cutAfterStar(component);
  return cutAfterStar(component.substr(0, dot)) + "." + cutAfterStar(component.substr(dot + 1));
}

// "?" stands for exactly one character, "*" for any run (every split tried).
bool matchesPart(std::string_view name, std::string_view pattern) {
  size_t n = 0, k = 0;
  size_t starAt = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (k < pattern.size() && pattern[k] == '*') {
      starAt = k++;
      starName = n;
    } else if (k < pattern.size() && (pattern[k] == '?' || pattern[k] == name[n])) {
      ++k;
      ++n;
    } else if (starAt != std::string_view::npos) {
      // Let the last "*" take one more character and try again from there.
      k = starAt + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (k < pattern.size() && pattern[k] == '*') ++k;
  return k == pattern.size();
}

uint8_t searchAttributes(const FileNameSearch& s, int level) {
  // Directories as well below the last level; read-only and hidden files at it.
  return level < s.levelCount ? pc98::kDirectory : pc98::kReadOnly | pc98::kHidden;
}

// prefix(1) + matched(1) + ... + prefix(L) of the current search.
std::string pathUpTo(const FileNameSearch& s, int level) {
  std::string path;
  for (int i = 1; i < level; ++i) path += s.levels[i].prefix + s.levels[i].matched;
  return path + s.levels[level].prefix;
}

void refusePattern(Program& p, const char* utf8Format, const std::string& pattern, int limit) {
  printFormat(p.machine, utf8Format, limit, pc98::toSjis(pattern).c_str());
  p.control.patternRefused = true;
}

// Cuts a wildcard pattern into levels; false (with a message) when it has more
// levels than the search can hold.
bool splitPattern(Program& p, const std::string& pattern, FileNameSearch& s) {
  s.levelCount = 0;
  size_t pos = 0;
  for (;;) {
    size_t wild = pos;
    while (wild < pattern.size() && !isWildcard(pattern[wild])) ++wild;
    if (wild == pattern.size()) {
      if (pos == pattern.size()) break;
      // No wildcard any more: the rest is a final level of fixed text.
      if (s.levelCount == kMaxPatternLevels) break;
      FileNameSearch::Level& last = s.levels[++s.levelCount];
      last = {};
      last.prefix = pattern.substr(pos);
      return true;
    }
    if (s.levelCount == kMaxPatternLevels) break;
    size_t componentStart = wild;
    while (componentStart > pos && !isSeparator(pattern[componentStart - 1])) --componentStart;
    size_t componentEnd = wild;
    while (componentEnd < pattern.size() && !isSeparator(pattern[componentEnd])) ++componentEnd;
    FileNameSearch::Level& level = s.levels[++s.levelCount];
    level = {};
    level.prefix = pattern.substr(pos, componentStart - pos);
    level.component = upperAscii(pattern.substr(componentStart, componentEnd - componentStart));
    level.searchPattern = searchPatternOf(level.component);
    pos = componentEnd;
  }
  if (pos == pattern.size()) return true;
  s.levelCount = 0;
  refusePattern(p, "\nファイル名のワイルドカードは %d 階層までです：%s\n", pattern,
                kMaxPatternLevels);
  return false;
}

// Finds the entry matched last at `level` again and stands just past it; -1
// when it is gone (the directory changed meanwhile): the level then ends.
int resumeLevel(Program& p, FileNameSearch& s, int level) {
  const std::string searchPath = pathUpTo(s, level) + s.levels[level].searchPattern;
  int r = p.machine.dos.findFirst(searchPath, searchAttributes(s, level), s.dta);
  while (r == 0 && s.dta.hostName != s.levels[level].matched) r = p.machine.dos.findNext(s.dta);
  return r == 0 ? p.machine.dos.findNext(s.dta) : -1;
}

// Starts the search of `level`; a search path past its buffer is refused with
// a message and gives no entries.
int startLevel(Program& p, FileNameSearch& s, int level) {
  const std::string searchPath = pathUpTo(s, level) + s.levels[level].searchPattern;
  if (searchPath.size() > kMaxNormalisedPattern) {
    printFormat(p.machine, "\nパス名が長すぎるので飛ばします（%d バイトまで）：%s\n",
                static_cast<int>(kMaxNormalisedPattern), pc98::toSjis(searchPath).c_str());
    return -1;
  }
  return p.machine.dos.findFirst(searchPath, searchAttributes(s, level), s.dta);
}

// Walks the levels from `level`, whose search gave `r`, to the next full path.
int walkLevels(Program& p, FileNameSearch& s, int level, int r, std::string& path) {
  for (;;) {
    if (r != 0) {
      if (--level == 0) {
        s.levelCount = 0;
        path.clear();
        return -1;
      }
      r = resumeLevel(p, s, level);
      continue;
    }
    FileNameSearch::Level& here = s.levels[level];
    const std::string name = s.dta.hostName;
    if (!here.component.empty() && !matchesComponent(upperAscii(name), here.component)) {
      r = p.machine.dos.findNext(s.dta);
      continue;
    }
    here.matched = name;
    if (level < s.levelCount) {
      r = startLevel(p, s, ++level);
      continue;
    }
    std::string result = pathUpTo(s, level);
    if (!here.component.empty()) result += name;
    if (result.size() > kMaxBuiltPath) {
      printFormat(p.machine, "\nパス名が長すぎるので飛ばします（%d バイトまで）：%s\n",
                  static_cast<int>(kMaxBuiltPath), pc98::toSjis(result).c_str());
      r = p.machine.dos.findNext(s.dta);
      continue;
    }
    s.level = level;
    path = result;
    return 0;
  }
}

}  // namespace

bool matchesComponent(const std::string& name, const std::string& component) {
  const std::string_view n(name), c(component);
  const size_t nameDot = n.find('.');
  const size_t componentDot = c.find('.');
  const std::string_view nameBase = n.substr(0, nameDot);
  const std::string_view componentBase = c.substr(0, componentDot);
  if (!matchesPart(nameBase, componentBase)) return false;
  if (componentDot == std::string_view::npos) return nameDot == std::string_view::npos;
  // What follows a further dot of the name is not compared.
  std::string_view nameExtension;
  if (nameDot != std::string_view::npos) {
    nameExtension = n.substr(nameDot + 1);
    nameExtension = nameExtension.substr(0, nameExtension.find('.'));
  }
  return matchesPart(nameExtension, c.substr(componentDot + 1));
}

int nextFileName(Program& p, const std::string* pattern, std::string& path,
                 FileNameSearch& search) {
  path.clear();
  if (pattern == nullptr) {
    if (search.levelCount == 0) return -1;
    search.level = search.levelCount;
    return walkLevels(p, search, search.level, p.machine.dos.findNext(search.dta), path);
  }

  search.levelCount = 0;
  std::string normalised = *pattern;
  if (!hasStarWildcard(normalised)) {
    const size_t size = normalised.size();
    const bool drive = size == 2 && !isHighByte(normalised[0]) && normalised[1] == ':';
    const bool trailing = size >= 1 && isPathSeparator(normalised[size - 1]) &&
                          (size == 1 || !isHighByte(normalised[size - 2]));
    if (drive || trailing) {
      normalised += "*.*";
    } else {
      const int attributes = p.machine.dos.attributes(normalised);
      if (attributes >= 0 && (attributes & pc98::kDirectory) != 0) {
        // The user's own separator, when the pattern uses only "/".
        const bool slashes =
            normalised.find('/') != std::string::npos && normalised.find('\\') == std::string::npos;
        normalised += slashes ? "/*.*" : "\\*.*";
      } else {
        // A plain name, existing or not: handed on once, as it is.
        if (normalised.size() > kMaxBuiltPath) {
          refusePattern(p, "\nファイル名が長すぎます（%d バイトまで）：%s\n", normalised,
                        static_cast<int>(kMaxBuiltPath));
          return -1;
        }
        path = normalised;
        return 0;
      }
    }
  }
  if (normalised.size() > kMaxNormalisedPattern) {
    refusePattern(p, "\nファイル名が長すぎます（%d バイトまで）：%s\n", normalised,
                  static_cast<int>(kMaxNormalisedPattern));
    return -1;
  }
  if (!splitPattern(p, normalised, search)) return -1;
  search.level = 1;
  return walkLevels(p, search, 1, startLevel(p, search, 1), path);
}

}  // namespace tapvue
