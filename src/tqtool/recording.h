// A keystroke data file as tqtool sees it: every record of its data area as a
// value, read through the viewer's own reader (so times are the reader's) and
// labelled through the viewer's own key tables under the special-key state
// the renderer would track at that record.
//
// This is the one place where tqtool meets the reader; everything else works
// on the values below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tapvue {
struct Program;
}

namespace tqtool {

enum class RecordKind { kPress, kRelease, kEvent, kParam, kExtended, kMark, kSkip };

const char* kindName(RecordKind kind);

struct TqRecord {
  RecordKind kind = RecordKind::kPress;
  int32_t offset = 0;    // file offset of the record's first unit
  int32_t time = 0;      // ticks of 10 ms, as the reader gives them
  int16_t interval = 0;  // the interval number in force (a mark: the one it starts)
  uint8_t code = 0;      // the record code
  uint16_t value = 0;    // the first unit's value (a tick, a parameter, a mark number)
  // Extended key (FDh F001h): the continuation's key code, break bit included.
  uint8_t extCode = 0;
  // The units that follow codes 7Ch, 7Dh and 7Fh, as they are in the file.
  std::vector<uint8_t> extra;
  // SHIFT, CAPS, kana, GRPH, CTRL (bits 0 to 4) just before this record.
  uint16_t modifiersBefore = 0;
  // The glyph codes the viewer draws above the record's tick (empty for none).
  std::vector<uint8_t> glyphs;

  // The key number of a press or release (plain or extended), else -1.
  int keyNumber() const;
  bool isPress() const;
  bool isRelease() const;
};

struct Recording {
  std::string path;
  // The summary the viewer prints for the file, in UTF-8, without the file
  // name: recorder version, start time and title.
  std::string summary;
  int32_t dataStart = 0;
  int32_t dataEnd = 0;
  std::vector<TqRecord> records;
};

// Reads a keystroke data file. False with `error` set when it cannot be read
// or is not keystroke data.
bool loadRecording(const std::string& path, Recording& out, std::string& error);

// Opens a keystroke data file on the program's machine as the viewer's file
// loop does: its kind told by its first bytes, its summary printed (and given
// back here in UTF-8, without its line breaks at the ends) and its data
// bounds fixed in p.file. The handle is p.control.inputHandle, for the caller
// to close. False with `error` set when it cannot be opened or is not
// keystroke data.
bool openKeystrokeFile(const std::string& path, tapvue::Program& p, std::string& summary,
                       std::string& error);

// The time of the record the reader of `p` delivers next, without moving it
// (for the renderer's pages); false at the end of the data.
bool peekNextTime(tapvue::Program& p, int32_t& time);

// The name of a PC-9801 key number ("A", "SPACE", "SHIFT", "F1", "TEN 7").
std::string keyName(int keyNumber);
// The key number of a name as keyName gives it (any case), or -1.
int keyNumberOfName(const std::string& name);

// The text of glyph codes of the small font as UTF-8: ASCII, the yen sign for
// 5Ch and half-width katakana; glyphs of named keys and control codes have no
// text and give "".
std::string glyphText(const std::vector<uint8_t>& glyphs);

}  // namespace tqtool
