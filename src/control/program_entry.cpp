// Program entry: the driver check, the command line, the ROLL UP, ROLL DOWN
// and HELP key definitions the viewer needs, and the loop that inspects each
// file of the pattern, asks whether to display it and hands it to the viewer.
#include "control/program_entry.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "data/block_file.h"
#include "data/cut_write.h"
#include "data/file_format.h"
#include "data/reader.h"
#include "display/graphics_library.h"
#include "pc98/sjis.h"
#include "platform/console_services.h"
#include "platform/driver_services.h"
#include "program.h"
#include "viewer/commands.h"
#include "viewer/view.h"

namespace tapvue {
namespace {

constexpr int kKeyRollUp = 0x15;
constexpr int kKeyRollDown = 0x16;
constexpr int kKeyHelp = 0x1E;
constexpr uint16_t kForceDisplay = 0x0002;

constexpr const char* kUsageText =
    "打鍵データのグラフック表示。起動後は？でヘルプ、Ｑで終了\n\n"
    "use TAPVUE ｛-a｝｛表示したい打鍵ファイル名｝。。。\n\n"
    "ファイル名にはワイルドカードが使用できます。\n"
    "省略時には tq.tqd が指定されたと解釈します。\n"
    "オプション -a が指定されると、ワイルドカードで指定された全ファイルに対し"
    "（打鍵ファイルと判断されないファイルであっても）表示を試みます。\n\n"
    "   例：  tapvue a:         A:*.* に合致する打鍵ファイルの表示\n"
    "         tapvue -a tq0.01  破損した打鍵ファイルtq0.01を強制的に表示";

// The driver versions whose conversion tables this program can read (the
// comparisons are signed, as the version is a signed word).
bool supportedDriverVersion(uint16_t version) {
  const int v = static_cast<int16_t>(version);
  return (v >= 0x180 && v <= 0x1FE) || (v >= 0x250 && v <= 0x2FE);
}

void checkDriver(Program& p) {
  if (!supportedDriverVersion(driverVersion(p.machine))) {
    p.keyTables.keyTableMode = KeyTableMode::kNoDriver;
    return;
  }
  p.keyTables.keyTableMode = driverKeyTable(p.machine, 0, p.keyTables.tableAddress) == 0
                                 ? KeyTableMode::kDriverTable
                                 : KeyTableMode::kBuiltIn;
  printText(p.machine,
            "打鍵コードの文字表示は\x1b[33mQARN/morbell\x1b[mの変換表を参照します。\n"
            "「カナ+ｒ」,「CAPS+ｒ」コマンドが有効です\n\n");
}

void redefineKeys(Program& p) {
  ControlState& c = p.control;
  keyDefRead(p.machine, kKeyRollUp, c.savedRollUp);
  keyDefSet(p.machine, kKeyRollUp, reinterpret_cast<const uint8_t*>("d"));
  keyDefRead(p.machine, kKeyRollDown, c.savedRollDown);
  keyDefSet(p.machine, kKeyRollDown, reinterpret_cast<const uint8_t*>("u"));
  keyDefRead(p.machine, kKeyHelp, c.savedHelp);
  keyDefSet(p.machine, kKeyHelp, reinterpret_cast<const uint8_t*>("?"));
  c.keysRedefined = true;
}

// The saved fields fill the whole 6 bytes, so a definition of exactly six
// characters (no zero byte) comes back whole as well.
void restoreKeys(Program& p) {
  ControlState& c = p.control;
  if (!c.keysRedefined) return;
  keyDefSet(p.machine, kKeyRollUp, c.savedRollUp);
  keyDefSet(p.machine, kKeyRollDown, c.savedRollDown);
  keyDefSet(p.machine, kKeyHelp, c.savedHelp);
  c.keysRedefined = false;
}

int64_t fileSize(Program& p, int handle) {
  const int64_t size = p.machine.dos.seek(handle, 0, pc98::Dos::kFromEnd);
  p.machine.dos.seek(handle, 3, pc98::Dos::kFromStart);
  return size < 0 ? 0 : size;
}

// The name as the summary line shows it. Host names are UTF-8; the console
// shows Shift-JIS, so a Japanese file name reads as itself.
void printFileName(Program& p, const std::string& path) {
  printFormat(p.machine, "\n%s\t", pc98::toSjis(path).c_str());
}

// The key that answers "[y/n/q]<". A file dropped meanwhile skips this one
// and is asked about next; other desktop events mean nothing here.
uint8_t ask(Program& p, const char* utf8Prompt) {
  ++p.control.filesOffered;
  printText(p.machine, utf8Prompt);
  for (;;) {
    pc98::HostEvent e;
    const int key = conGetCommand(p.machine, e);
    if (key >= 0) return static_cast<uint8_t>(key);
    if (e.kind == pc98::HostEvent::Kind::Drop) {
      // A file that cannot be viewed is named with the reason, and the
      // question is asked again.
      if (const char* trouble = droppedFileTrouble(p, e.path)) {
        bell(p.machine);
        printFileName(p, e.path);
        printText(p.machine, trouble);
        printText(p.machine, "\n");
        printText(p.machine, utf8Prompt);
        continue;
      }
      p.control.droppedPath = e.path;
      return 'n';
    }
  }
}

// Prints the file's summary and asks; without a summary (an unrecognised
// file that is not forced) the answer is "n".
uint8_t inspectAndAsk(Program& p, int handle, const std::string& path, bool force) {
  uint8_t head[3] = {};
  const int got = p.machine.dos.read(handle, head, 3);
  // A file shorter than three bytes is of no known kind.
  const FileKind kind = got == 3 ? identifyFile(head) : FileKind::kUnrecognised;
  const bool forced = force || (p.control.optionFlags & kForceDisplay) != 0;
  // The offsets of a keystroke data file are 32-bit: a larger file is none,
  // whatever its first bytes say, and nothing of it is searched.
  if ((kind != FileKind::kUnrecognised || forced) && fileSize(p, handle) > kMaxFileBytes) {
    ++p.control.filesOffered;
    printFileName(p, path);
    printText(p.machine, "too large for a keystroke data file");
    return 'n';
  }
  switch (kind) {
    case FileKind::kRecorderHeader:
      printFileName(p, path);
      inspectRecorderHeader(p.machine, p.control.inputHandle, p.file);
      return ask(p, "[y/n/q]<");
    case FileKind::kTrailer:
      printFileName(p, path);
      inspectTrailer(p.machine, p.control.inputHandle, p.file);
      return ask(p, "[y/n/q]<");
    case FileKind::kUnrecognised:
      break;
  }
  if (!forced) return 'n';
  printFileName(p, path);
  printText(p.machine, "----打鍵データではありません----");
  const int64_t size = fileSize(p, handle);
  p.file.dataStart = 0;
  // A file without one whole unit has nothing to show: its data area is
  // empty rather than a unit read past its end.
  p.file.dataEnd =
      size < 3 ? 0 : findDataEnd(p.machine, p.control.inputHandle, static_cast<int32_t>(size - 3));
  return ask(p, "表示を試みますか[y/n/q]<");
}

void displayFile(Program& p) {
  GINIT(p.lio, p.machine);
  GSCREEN(p.lio, p.machine, 3, 1, 0, 1);
  setUpView(p);
  try {
    commandLoop(p);
  } catch (...) {
    // The program ends inside a command (a fatal data error met by a jump or
    // a search, or the front-end ending the run): a cut-and-write output
    // still gets its trailer, or it would read back as an empty recording.
    // The end that came first is the one that goes on.
    const std::exception_ptr end = std::current_exception();
    try {
      if (p.cut.outputHandle != 0) {
        graphicsHide(p.machine);
        endOutput(p.machine, p.cut, p.control.inputHandle);
      }
    } catch (...) {
      // The title's editing ended too; the trailer is written all the same.
    }
    std::rethrow_exception(end);
  }
}

}  // namespace

void setUpView(Program& p) {
  // The view starts at the first record, time 0, in one full-screen window.
  textClear(p.machine);
  printText(p.machine, "\x1b[25;0H");
  p.search.endTime = 0x7FFFFFFF;  // the end of the data is not known yet
  openReader(readerOf(p), p.control.inputHandle, p.file.dataStart, p.file.dataEnd);
  p.view.rowStartTime = 0;
  p.reader.timeHigh = 0;
  p.view.cursorX = 36;
  p.view.cursorY = 25;
  p.view.cursorState = CursorState::kHidden;
  p.view.endOfData = false;
  p.marker = MarkerState{};
  p.gmem.rowTimeAtLine.fill(GraphicsPrimitives::kNoRowTime);
  initWindows(p);
}

namespace {

// One path of the loop: inspected, asked about, displayed or skipped. False
// when the answer ends the program. A dropped file is offered even when it
// does not look like keystroke data, as with "-a".
bool visitFile(Program& p, const std::string& path, bool force) {
  const int handle = p.machine.dos.open(path, pc98::Dos::kRead);
  if (handle <= 0 && p.machine.dos.attributes(path) >= 0) ++p.control.filesUnreadable;
  if (handle <= 0) return true;
  ++p.control.filesOpened;
  p.control.inputHandle = handle;
  p.control.currentFileName = path;
  // The summary fixes the data bounds; a file without one has none.
  p.file.dataStart = 0;
  p.file.dataEnd = 0;
  p.file.haveStartTime = false;
  handStatus(p, false);
  const uint8_t answer = inspectAndAsk(p, handle, path, force);
  if (answer == 0x03 || answer == 'q' || answer == 'Q') {
    p.machine.dos.close(handle);
    p.control.inputHandle = 0;
    return false;
  }
  if (answer == 0x0D || answer == ' ' || answer == 'y' || answer == 'Y') {
    if (p.file.dataEnd > p.file.dataStart) {
      displayFile(p);
    } else {
      printText(p.machine, "この打鍵データ部は空です。");
    }
  }
  p.machine.dos.close(handle);
  p.control.inputHandle = 0;
  return true;
}

void fileLoop(Program& p) {
  std::string path;
  int more = nextFileName(p, &p.control.filePattern, path, p.fileSearch);
  for (;;) {
    // A file dropped on the window comes before the rest of the pattern.
    const std::string dropped = std::exchange(p.control.droppedPath, std::string());
    if (!dropped.empty()) {
      if (!visitFile(p, dropped, true)) return;
      continue;
    }
    if (more != 0 || path.empty()) return;
    ++p.control.pathsFound;
    if (!visitFile(p, path, false)) return;
    more = nextFileName(p, nullptr, path, p.fileSearch);
  }
}

int runStartUp(Program& p, const std::vector<std::string>& args) {
  checkDriver(p);
  p.control.filePattern = "TQ.TQD";
  p.control.optionFlags = 0;
  p.control.fileLoopDone = false;
  p.control.pathsFound = p.control.filesOpened = p.control.filesUnreadable = 0;
  p.control.filesOffered = 0;
  if (args.empty()) printText(p.machine, "\t\t使用方法は 「？」 キーで。\n");
  for (const std::string& argument : args) {
    if (!argument.empty() && argument[0] == '-') {
      p.control.optionFlags = parseOption(p, argument);
    } else {
      p.control.filePattern = argument;
    }
  }
  redefineKeys(p);
  setScale(p, 600, 300);
  fileLoop(p);
  p.control.fileLoopDone = true;
  // A run that offered no file has failed: the pattern found nothing to show.
  if (p.control.patternRefused || p.control.filesOffered == 0) return 1;
  // So has one whose cut-and-write output could not be written whole.
  return p.cut.writeFailed ? kOutputNotWritten : 0;
}

}  // namespace

std::string nothingOfferedMessage(const Program& p) {
  const ControlState& c = p.control;
  if (!c.fileLoopDone || c.filesOffered > 0 || c.patternRefused) return {};
  std::string text = "tapvue: the pattern \"" + c.filePattern + "\" ";
  if (c.filesOpened == 0) {
    text += c.filesUnreadable == 0 ? "names no file" : "names no file that can be read";
  } else {
    text += "names " + std::to_string(c.filesOpened) + (c.filesOpened == 1 ? " file" : " files") +
            ", and no keystroke data file among them (-a offers every file the pattern names)";
  }
  text += "\n";
  if (c.filePattern.find('*') != std::string::npos) {
    text += "tapvue: \"*\" matches only names without an extension, \"*.*\" all names\n";
  }
  return text;
}

uint16_t parseOption(Program& p, const std::string& argument) {
  uint16_t flags = 0;
  if (argument.empty() || argument[0] != '-') return 0;
  for (size_t i = 1; i < argument.size(); ++i) {
    const char c = argument[i];
    if (c == 'a' || c == 'A') {
      flags |= kForceDisplay;
    } else if (c == '?') {
      printText(p.machine, "\t\x1b[33m1993 4/4 v-5.9\x1b[m\n");
      printText(p.machine, kUsageText);
      printText(p.machine, "\n");
      programExit(p.machine, 1);
    }
  }
  return flags;
}

int runProgram(Program& p, const std::vector<std::string>& args) {
  int status = 0;
  try {
    status = runStartUp(p, args);
  } catch (const pc98::ProgramExit& exit) {
    // The fatal data errors and CTRL-C at the overwrite question end here;
    // the key definitions are given back on these ends as well.
    status = exit.status;
  } catch (...) {
    // The front-end ended the run (script used up, window closed): leave the
    // machine as it was found and let the runner see why.
    if (p.control.inputHandle > 0) p.machine.dos.close(p.control.inputHandle);
    p.control.inputHandle = 0;
    restoreKeys(p);
    restoreInterruptVectors(p.lio, p.machine);
    throw;
  }
  if (p.control.inputHandle > 0) p.machine.dos.close(p.control.inputHandle);
  p.control.inputHandle = 0;
  restoreKeys(p);
  restoreInterruptVectors(p.lio, p.machine);
  return status;
}

}  // namespace tapvue
