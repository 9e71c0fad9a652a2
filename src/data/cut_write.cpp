// Cut-and-write, the writing side: stretches of the recording appended to an
// output file of the trailer kind, each shifted in time to follow the one
// before, the output file's name asked with a proposal, and the trailer with
// the edited title written when the viewing ends.
#include "data/cut_write.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/reader.h"
#include "data/trailer.h"
#include "pc98/machine.h"
#include "platform/console_services.h"
#include "platform/line_editor.h"

namespace tapvue {

namespace {

using namespace record;
// The name editor's limit, and the title editor's buffer and limit.
constexpr int kNameLimit = 100;
constexpr int kTitleBuffer = 412;
constexpr int kTitleLimit = 410;
// Output units are gathered and written in blocks of this size.
constexpr size_t kFlushBytes = 64 * 1024;

bool exists(pc98::Machine& m, const std::string& name) {
  const int h = m.dos.open(name, pc98::Dos::kRead);
  if (h < 0) return false;
  m.dos.close(h);
  return true;
}

// Whether a name stands for the file being viewed: creating it would wipe
// the recording under the reader.
bool isInputFile(pc98::Machine& m, const std::string& currentFileName, const std::string& name) {
  if (currentFileName.empty()) return false;
  const std::string a = m.dos.hostPath(name);
  const std::string b = m.dos.hostPath(currentFileName);
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return a == b;
}

// The output of one call, written in blocks so that no unit costs a DOS call.
// The first failing write is reported once; the file's format is kept as far
// as the disk takes it.
class OutputBuffer {
 public:
  OutputBuffer(pc98::Machine& m, const CutWrite& cut) : m_(m), cut_(cut) {}
  // Normally flushed by its user. Left early (the run ended, or the program
  // is being stopped), what is gathered still goes to the file, but without
  // the message: its wait for a key cannot be had while leaving.
  ~OutputBuffer() { write(); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void bytes(const uint8_t* b, size_t n) {
    data_.insert(data_.end(), b, b + n);
    if (data_.size() >= kFlushBytes) flush();
  }
  void unit(uint8_t code, uint16_t value) {
    const uint8_t u[3] = {code, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    bytes(u, 3);
  }
  void word(uint16_t value) {
    const uint8_t w[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    bytes(w, 2);
  }
  void flush() {
    if (!write() && !reported_) {
      // Said at once, and kept on the screen until a key is typed: the text
      // screen is cleared soon after.
      reported_ = true;
      bell(m_);
      printText(m_, "\n出力ファイルへの書き込みに失敗しました。何かキーを押して下さい。");
      conGetChar(m_);
    }
  }

 private:
  // Writes what is gathered; false when the file did not take all of it.
  bool write() {
    if (data_.empty()) return true;
    const int want = static_cast<int>(data_.size());
    const int got = m_.dos.write(cut_.outputHandle, data_.data(), want);
    data_.clear();
    return got == want;
  }

  pc98::Machine& m_;
  const CutWrite& cut_;
  std::vector<uint8_t> data_;
  bool reported_ = false;
};

// The interval of the unit at an offset: the one whose start, as the reader
// has found it so far, lies last at or before it; `fallback` when none does.
int16_t intervalAt(const Reader& r, int32_t offset, int16_t fallback) {
  int interval = -1;
  int32_t start = 0;
  for (int k = 0; k < kMarkTableSize; ++k) {
    const int32_t at = r.markTable[static_cast<size_t>(k)];
    if (at == kUnknownOffset || at > offset) continue;
    if (interval < 0 || at >= start) {
      interval = k;
      start = at;
    }
  }
  return interval < 0 ? fallback : static_cast<int16_t>(interval);
}

}  // namespace

std::string proposeOutputName(const std::string& current) {
  if (current == "TQ.TQD" || current == "tq.tqd") return "TQ1.TQD";
  // The last dot of the last path component, with the second byte of a
  // double-byte character never taken for a dot or a separator.
  size_t componentStart = 0;
  size_t dot = std::string::npos;
  for (size_t i = 0; i < current.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(current[i]);
    if (c >= 0x80) {
      ++i;
      continue;
    }
    if (c == '\\' || c == '/' || c == ':') {
      componentStart = i + 1;
      dot = std::string::npos;
    } else if (c == '.') {
      dot = i;
    }
  }
  size_t letter = dot != std::string::npos ? dot + 3 : componentStart + 2;
  letter = std::min(letter, current.size());
  std::string name = current.substr(0, letter);
  name.push_back('A');
  return name;
}

int askOutputName(pc98::Machine& m, const std::string& currentFileName) {
  std::string proposal = proposeOutputName(currentFileName);
  // The first letter whose name is free, or "Z" when all are taken.
  if (proposal != "TQ1.TQD") {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      proposal.back() = letter;
      if (!exists(m, proposal)) break;
    }
  }
  char name[kNameLimit + 4];
  for (;;) {
    std::memset(name, 0, sizeof name);
    std::memcpy(name, proposal.data(), std::min<size_t>(proposal.size(), kNameLimit));
    printText(m, "\n出力ファイル名 < ");
    const int len = lineEdit(m, name, kNameLimit);
    if (len < 0) {
      // CTRL-C at the name: nothing is written.
      // The text screen is cleared when the command ends.
      printPassingText(m, "\n出力を中止しました。");
      return 0;
    }
    proposal = name;
    if (proposal.empty()) continue;
    if (isInputFile(m, currentFileName, proposal)) {
      bell(m);
      printText(m, "\n表示中のファイルには出力できません。");
      continue;
    }
    if (exists(m, proposal)) {
      printFormat(m, "\n%sは存在します。重ね書きしてよろしいですか (y/n) <", proposal.c_str());
      const uint8_t key = conGetChar(m);
      if (key == 0x03) programExit(m, 0);
      if (key != 'y' && key != 'Y') continue;
    }
    const int handle = m.dos.create(proposal, 0);
    if (handle > 0) return handle;
    bell(m);
    printFormat(m, "\n%sを作成できません。", proposal.c_str());
  }
}

bool writeRange(const ReaderAccess& p, CutWrite& cut, const std::string& currentFileName,
                int32_t startOffset, int32_t startTime, int32_t endTime) {
  if (cut.outputHandle == 0) {
    const int handle = askOutputName(p.machine, currentFileName);
    if (handle <= 0) return false;
    cut.outputHandle = handle;
    cut.outputTime = 0;
    OutputBuffer head(p.machine, cut);
    const uint8_t magic[3] = {0, 0, 0};
    head.bytes(magic, 3);
    head.flush();
  }
  // The remembered start may come from an earlier file: keep it on a unit
  // inside this file's data area.
  int32_t s = startOffset;
  if (s < p.reader.dataStart) s = p.reader.dataStart;
  if (s > p.reader.dataEnd) s = p.reader.dataEnd;
  s -= s % 3;
  // The start's offset is that of the first record at or after its time,
  // which may lie past a mark when the start is in a pause: the reader goes
  // on with the interval of that offset, not with the one of the time.
  seekTo(p, s, intervalAt(p.reader, s, timeHighOf(startTime)));
  int32_t n = timeHighOf(cut.outputTime);

  OutputBuffer out(p.machine, cut);
  // The records are read with the display filter off and filtered here: the
  // units that follow a hidden event must still be passed over, or they
  // would be read as records of their own.
  const uint16_t filter = p.reader.filterFlags;
  struct FilterRestore {
    Reader& reader;
    uint16_t flags;
    ~FilterRestore() { reader.filterFlags = flags; }
  } restore{p.reader, filter};
  p.reader.filterFlags = 0;
  auto hidden = [&p, filter](uint8_t code) {
    p.reader.filterFlags = filter;
    const bool h = isHidden(p, code);
    p.reader.filterFlags = 0;
    return h;
  };
  KeyRecord r;
  // A parameter record takes the tick of the record before it; before the
  // first record of the stretch that is the stretch's start.
  setTickBefore(p, tickOf(startTime));
  while (readRecord(p, r)) {
    const int32_t t = r.time;
    if (t > endTime) break;
    passExtras(p, r);
    if (hidden(r.code)) continue;
    // Only a start remembered in another file can lie after records: they
    // would go before the output's time and are left out.
    if (t < startTime) continue;
    const int32_t shifted = t + cut.outputTime - startTime;
    while (timeHighOf(shifted) > n) {
      ++n;
      out.unit(kMark, static_cast<uint16_t>(n));
    }
    if (r.code == kParameter) {
      out.unit(kParameter, r.param);
      if (r.param == kExtendedKey) out.unit(r.extCode, tickOf(shifted));
    } else {
      out.unit(r.code, tickOf(shifted));
    }
    out.bytes(r.extra.data(), static_cast<size_t>(extraBytesOf(r.code)));
  }
  cut.outputTime += endTime - startTime;
  while (n < timeHighOf(cut.outputTime)) {
    ++n;
    out.unit(kMark, static_cast<uint16_t>(n));
  }
  out.flush();
  return true;
}

int32_t cutPointAt(const ReaderAccess& p, int32_t rowStart, int32_t target) {
  int32_t cutPoint = p.reader.dataEnd;
  KeyRecord r;
  // A parameter record read first takes the time of the row's start.
  setTickBefore(p, tickOf(rowStart));
  while (readRecord(p, r)) {
    if (r.time >= target) {
      cutPoint = p.reader.recordStart;
      break;
    }
    // The units that follow these events belong to them, as drawing and
    // writing read them: taken for records, they would have any time.
    passExtras(p, r);
  }
  return cutPoint;
}

void finishOutput(pc98::Machine& m, const CutWrite& cut, int inputHandle) {
  if (cut.outputHandle == 0) return;
  pc98::Dos& dos = m.dos;
  OutputBuffer out(m, cut);
  const uint8_t skipCount[4] = {0, 0, 0, 0};
  out.bytes(skipCount, 4);

  char title[kTitleBuffer] = {};
  int overhead = 4;
  bool copied = false;
  // The version, start time and title of the input's trailer, if it has one.
  const int in = inputHandle;
  uint8_t first[3] = {1, 1, 1};
  const int64_t size = in > 0 ? dos.seek(in, 0, pc98::Dos::kFromEnd) : -1;
  if (size >= 3 + 2 && dos.seek(in, 0, pc98::Dos::kFromStart) == 0 && dos.read(in, first, 3) == 3 &&
      first[0] == 0 && first[1] == 0 && first[2] == 0) {
    const int64_t span = std::min(size, kTrailerSpan);
    std::vector<uint8_t> tail(static_cast<size_t>(span), 0);
    if (dos.seek(in, size - span, pc98::Dos::kFromStart) == size - span) {
      int64_t got = 0;
      while (got < span) {
        const int n = dos.read(in, tail.data() + got, static_cast<int>(span - got));
        if (n <= 0) break;
        got += n;
      }
    }
    // A trailer that claims more than the file after its magic holds is not
    // one to copy from.
    const Trailer t = readTrailer(tail.data(), span, size);
    if (t.copyable) {
      copied = true;
      out.word(t.version);
      if (t.hasStartTime) {
        out.bytes(t.startTime.data(), t.startTime.size());
        overhead = 10;
      }
      // The title within the edit buffer; a double-byte character cut in two
      // at the limit is left out whole.
      int len = static_cast<int>(std::min<size_t>(t.title.size(), kTitleLimit - 1));
      std::memcpy(title, t.title.data(), static_cast<size_t>(len));
      if (len == kTitleLimit - 1 || !t.titleEndsWithNul) {
        int i = 0;
        while (i < len) {
          const uint8_t c = static_cast<uint8_t>(title[i]);
          const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
          if (lead && i + 1 >= len) break;
          i += lead ? 2 : 1;
        }
        len = i;
      }
      std::memset(title + len, 0, sizeof title - static_cast<size_t>(len));
    }
  }
  if (!copied) out.word(0x01FF);
  // The reader goes on from its own buffer; the file position it does not
  // rely on.
  out.flush();

  printFormat(m, "\nタイトル (最大 %d 文字) <\n", 400);
  int len = -1;
  try {
    len = lineEdit(m, title, kTitleLimit);
  } catch (...) {
    // The run ends while the title is edited: the trailer is still made
    // whole, without a title as after CTRL-C, so that the records written
    // can be read back.
    out.word(static_cast<uint16_t>(overhead));
    throw;
  }
  if (len >= 0) out.bytes(reinterpret_cast<const uint8_t*>(title), static_cast<size_t>(len) + 1);
  out.word(static_cast<uint16_t>((len >= 0 ? len + 1 : 0) + overhead));
  out.flush();
}

void endOutput(pc98::Machine& m, CutWrite& cut, int inputHandle) {
  if (cut.outputHandle == 0) return;
  // Closed however the trailer's writing ends.
  struct Close {
    pc98::Machine& m;
    CutWrite& cut;
    ~Close() {
      m.dos.close(cut.outputHandle);
      cut.outputHandle = 0;
    }
  } close{m, cut};
  finishOutput(m, cut, inputHandle);
}

}  // namespace tapvue
