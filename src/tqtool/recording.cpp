// Reading a keystroke data file into record values, through the viewer's
// reader, summaries and key tables on a machine of our own.
//
// The reader never delivers marks and skipped units (FFh, FEh); they are
// found in the gaps between the records it delivers, and decoded from the
// file's bytes with the reader's own rule for the interval number, so that an
// export keeps every unit of the data area.
#include "tqtool/recording.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "data/file_format.h"
#include "data/reader.h"
#include "data/record_codes.h"
#include "display/key_tables.h"
#include "display/renderer.h"
#include "frontend/key_script.h"
#include "pc98/keyboard.h"
#include "pc98/machine.h"
#include "pc98/sjis.h"
#include "program.h"

namespace tqtool {

namespace {

using namespace tapvue::record;

bool isEventCode(uint8_t code) {
  switch (code) {
    case kEvent78:
    case kEvent79:
    case kEvent7A:
    case kLabelledEvent:
    case kFlaggedEvent:
    case kEvent7E:
    case kDigitEvent:
    case kEventF8:
      return true;
    default:
      return false;
  }
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of("\r\n ");
  if (first == std::string::npos) return "";
  const size_t last = s.find_last_not_of("\r\n\t ");
  return s.substr(first, last - first + 1);
}

// The marks and skipped units in [from, to) of the file's bytes.
void addGapUnits(const std::vector<uint8_t>& bytes, int32_t from, int32_t to, int16_t& interval,
                 uint16_t modifiers, std::vector<TqRecord>& out) {
  for (int64_t at = from;
       at + kUnitBytes <= to && at + kUnitBytes <= static_cast<int64_t>(bytes.size());
       at += kUnitBytes) {
    const uint8_t code = bytes[static_cast<size_t>(at)];
    const uint16_t value = static_cast<uint16_t>(bytes[static_cast<size_t>(at) + 1] |
                                                 bytes[static_cast<size_t>(at) + 2] << 8);
    TqRecord r;
    r.offset = static_cast<int32_t>(at);
    r.code = code;
    r.value = value;
    r.modifiersBefore = modifiers;
    if (code == kMark) {
      interval =
          value == kNextInterval ? static_cast<int16_t>(interval + 1) : static_cast<int16_t>(value);
      r.kind = RecordKind::kMark;
      r.time = tapvue::timeOf(0, interval);
    } else if (code == kSkipped) {
      r.kind = RecordKind::kSkip;
      r.time = out.empty() ? tapvue::timeOf(0, interval) : out.back().time;
    } else {
      continue;  // not a unit the reader passes over: never met
    }
    r.interval = interval;
    out.push_back(std::move(r));
  }
}

}  // namespace

const char* kindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::kPress:
      return "press";
    case RecordKind::kRelease:
      return "release";
    case RecordKind::kEvent:
      return "event";
    case RecordKind::kParam:
      return "param";
    case RecordKind::kExtended:
      return "extended";
    case RecordKind::kMark:
      return "mark";
    case RecordKind::kSkip:
      return "skip";
  }
  return "";
}

int TqRecord::keyNumber() const {
  if (kind == RecordKind::kPress || kind == RecordKind::kRelease) return code & ~kReleaseBit;
  if (kind == RecordKind::kExtended) return extCode & ~kReleaseBit;
  return -1;
}
bool TqRecord::isPress() const {
  return kind == RecordKind::kPress || (kind == RecordKind::kExtended && !(extCode & kReleaseBit));
}
bool TqRecord::isRelease() const {
  return kind == RecordKind::kRelease || (kind == RecordKind::kExtended && (extCode & kReleaseBit));
}

bool loadRecording(const std::string& path, Recording& out, std::string& error) {
  namespace fs = std::filesystem;
  out = Recording{};
  out.path = path;
  std::error_code ec;
  const fs::path host = fs::absolute(path, ec);
  if (ec || !fs::exists(host, ec)) {
    error = path + ": no such file";
    return false;
  }
  if (!fs::is_regular_file(host, ec)) {
    error = path + ": not a plain file";
    return false;
  }
  std::ifstream in(host, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    error = path + ": cannot be read";
    return false;
  }

  pc98::Machine machine;
  tapvue::Program p(machine);
  if (!openKeystrokeFile(path, p, out.summary, error)) return false;
  struct Closer {
    pc98::Machine& m;
    int h;
    ~Closer() { m.dos.close(h); }
  } closer{machine, p.control.inputHandle};
  const int handle = p.control.inputHandle;
  std::string console;
  machine.consoleListener = [&console](std::string_view b) { console.append(b); };
  out.dataStart = p.file.dataStart;
  out.dataEnd = p.file.dataEnd;
  if (out.dataEnd <= out.dataStart) return true;  // an empty data area

  try {
    tapvue::openReader(tapvue::readerOf(p), handle, out.dataStart, out.dataEnd);
    p.reader.timeHigh = 0;
    p.reader.filterFlags = 0;
    p.renderer.modifierState = 0;
    tapvue::KeyRecord r;
    int16_t gapInterval = 0;
    int32_t previousEnd = out.dataStart;
    for (;;) {
      const int got = tapvue::readRecord(tapvue::readerOf(p), r) ? 0 : -1;
      const int32_t gapEnd = got < 0 ? p.reader.readerOffset : p.reader.recordStart;
      addGapUnits(bytes, previousEnd, std::min(gapEnd, out.dataEnd), gapInterval,
                  p.renderer.modifierState, out.records);
      if (got < 0 || tapvue::zeroFillerEnd(tapvue::readerOf(p), r)) break;
      gapInterval = p.reader.timeHigh;

      TqRecord t;
      t.offset = p.reader.recordStart;
      t.time = r.time;
      t.interval = p.reader.timeHigh;
      t.code = r.code;
      t.value = r.code == kParameter ? r.param : r.tick;
      t.modifiersBefore = p.renderer.modifierState;
      int colour = 7;
      uint8_t modifierCode = 0;  // the code the renderer tracks, 0 for none
      if (r.code == kParameter) {
        if (r.param == kExtendedKey) {
          t.kind = RecordKind::kExtended;
          t.extCode = r.extCode;
          if (!(r.extCode & kReleaseBit)) {
            const tapvue::GlyphList g = tapvue::keyGlyphs(
                p.keyTables, p.machine, p.renderer.modifierState, r.extCode, colour);
            t.glyphs.assign(g.code, g.code + g.count);
          }
          modifierCode = r.extCode;
        } else {
          t.kind = RecordKind::kParam;
        }
      } else if (isEventCode(r.code)) {
        t.kind = RecordKind::kEvent;
        const int n = extraBytesOf(r.code);
        if (n > 0) {
          t.extra.assign(r.extra.begin(), r.extra.begin() + n);
          tapvue::passExtras(tapvue::readerOf(p), r);
        }
        if (r.code == kLabelledEvent) {
          t.glyphs.push_back(t.extra[1]);
        } else if (r.code == kDigitEvent) {
          t.glyphs.push_back(static_cast<uint8_t>('0' + t.extra[1]));
        } else if (r.code == kFlaggedEvent) {
          const uint8_t b = t.extra[2];
          if ((b & kFlagShown) && (b & (kFlagLeft | kFlagRight)))
            t.glyphs.push_back((b & kFlagLeft) ? 'L' : 'R');
        }
      } else if (!(r.code & kReleaseBit)) {
        t.kind = RecordKind::kPress;
        const tapvue::GlyphList g =
            tapvue::keyGlyphs(p.keyTables, p.machine, p.renderer.modifierState, r.code, colour);
        t.glyphs.assign(g.code, g.code + g.count);
        modifierCode = r.code;
      } else {
        t.kind = RecordKind::kRelease;
        modifierCode = r.code;
      }
      if (modifierCode != 0) tapvue::trackModifiers(p.renderer, modifierCode);
      out.records.push_back(std::move(t));
      previousEnd = p.reader.readerOffset;
    }
  } catch (const pc98::ProgramExit&) {
    error = path + ": " + trimmed(pc98::sjisToUtf8(console));
    return false;
  }
  return true;
}

bool openKeystrokeFile(const std::string& path, tapvue::Program& p, std::string& summary,
                       std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path host = fs::absolute(path, ec);
  if (ec || !fs::exists(host, ec)) {
    error = path + ": no such file";
    return false;
  }
  if (!fs::is_regular_file(host, ec)) {
    error = path + ": not a plain file";
    return false;
  }
  pc98::Machine& machine = p.machine;
  machine.dos.setDrive('A', host.parent_path().string());
  const int handle = machine.dos.open("A:\\" + host.filename().string(), pc98::Dos::kRead);
  if (handle <= 0) {
    error = path + ": cannot be opened";
    return false;
  }
  uint8_t head[3] = {};
  const tapvue::FileKind kind = machine.dos.read(handle, head, 3) == 3
                                    ? tapvue::identifyFile(head)
                                    : tapvue::FileKind::kUnrecognised;
  if (kind == tapvue::FileKind::kUnrecognised) {
    machine.dos.close(handle);
    error = path + ": not a keystroke data file";
    return false;
  }
  std::string console;
  machine.consoleListener = [&console](std::string_view b) { console.append(b); };
  p.control.inputHandle = handle;
  if (kind == tapvue::FileKind::kRecorderHeader)
    tapvue::inspectRecorderHeader(p.machine, p.control.inputHandle, p.file);
  if (kind == tapvue::FileKind::kTrailer)
    tapvue::inspectTrailer(p.machine, p.control.inputHandle, p.file);
  machine.consoleListener = nullptr;
  summary = trimmed(pc98::sjisToUtf8(console));
  return true;
}

bool peekNextTime(tapvue::Program& p, int32_t& time) {
  tapvue::Reader& r = p.reader;
  const int32_t offset = r.readerOffset, start = r.recordStart;
  const int16_t high = r.timeHigh;
  const uint16_t tickBefore = r.tickBefore;
  const bool tickBeforeKnown = r.tickBeforeKnown;
  tapvue::KeyRecord record;
  const bool got = tapvue::readNext(tapvue::readerOf(p), record) == 0;
  if (got) time = record.time;
  r.readerOffset = offset;
  r.recordStart = start;
  r.timeHigh = high;
  r.tickBefore = tickBefore;
  r.tickBeforeKnown = tickBeforeKnown;
  return got;
}

std::string keyName(int k) {
  using namespace pc98::keynum;
  if (k < 0 || k > 0x7F) return "";
  // The keys that type a character are named by the character they type
  // unshifted (letters in capitals, 5Ch as the yen sign the keyboard shows),
  // the ten-key's with "TEN" in front.
  constexpr int kTenKeyFirst = 0x40;
  const auto key = static_cast<uint8_t>(k);
  const uint8_t c = pc98::keyCharacter(key, 0);
  if (c > 0x20 && c < 0x7F) {
    std::string name = k >= kTenKeyFirst ? "TEN" : "";
    if (c == 0x5C) return name.append("\xC2\xA5");
    name.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
    return name;
  }
  // The other keys by their names in key scripts; the shift keys, which
  // scripts hold rather than type, by their own.
  std::string name = tapvue::keyScriptName(k);
  if (!name.empty()) return name;
  static const char* const kShiftKeys[] = {"SHIFT", "CAPS", "KANA", "GRPH", "CTRL"};
  if (k >= kShiftKey && k <= kCtrlKey) return kShiftKeys[k - kShiftKey];
  static const char* const kHex = "0123456789ABCDEF";
  name = "KEY";
  name.push_back(kHex[k >> 4]);
  name.push_back(kHex[k & 15]);
  return name;
}

int keyNumberOfName(const std::string& name) {
  std::string upper;
  for (char c : name) upper.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
  for (int k = 0; k < 0x80; ++k) {
    if (keyName(k) == upper) return k;
  }
  return -1;
}

std::string glyphText(const std::vector<uint8_t>& glyphs) {
  std::string out;
  for (uint8_t c : glyphs) {
    if (c == 0x5C) {
      out += "\xC2\xA5";
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else if (c >= 0xA1 && c <= 0xDF) {
      pc98::appendUtf8(out, static_cast<char32_t>(0xFF61 + (c - 0xA1)));
    }
  }
  return out;
}

}  // namespace tqtool
