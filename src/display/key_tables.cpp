// Key-code character tables: the two built-in tables (plain and kana) and the
// lookup in the recorder driver's conversion tables, read through the far
// address of the table set last obtained from the driver.
#include "display/key_tables.h"

#include "pc98/machine.h"

namespace tapvue {

namespace {

constexpr uint16_t kShift = 0x01;
constexpr uint16_t kKana = 0x04;
constexpr uint16_t kGrph = 0x08;
constexpr uint16_t kCtrl = 0x10;
constexpr int kMagenta = 3;
constexpr uint8_t kNoCharacter = 0xFF;
constexpr uint8_t kDriverKeysEnd = 0x34;  // driver tables cover 01h to 33h

// A far address in the same segment as `base`, at offset `offset`.
uint32_t sameSegment(uint32_t base, uint32_t offset) {
  return (base & 0xFFFF0000u) | (offset & 0xFFFFu);
}

void add(GlyphList& list, uint8_t code) {
  if (list.count < kMaxLabelGlyphs) list.code[list.count++] = code;
}

}  // namespace

// The built-in tables, kept as a readable text table (key_labels.txt) and
// compiled at build time.
#include "key_label_tables.inc"

GlyphList keyGlyphs(const KeyTables& tables, const pc98::Machine& machine, uint16_t modifierState,
                    uint8_t code, int& colour) {
  code &= 0x7F;  // a key code; the break bit is never part of it
  const uint16_t state = modifierState;
  const uint16_t mask = tables.modifierMask;
  int m = state & mask;
  if (state & kCtrl) {
    // A key pressed with CTRL shows in magenta; unless CTRL is taken into
    // account, its plain character is shown.
    colour = kMagenta;
    if (!(mask & kCtrl)) m = 0;
  }
  if (tables.keyTableMode == KeyTableMode::kDriverTable && code > 0 && code < kDriverKeysEnd) {
    GlyphList list = driverKeyGlyphs(tables, machine, code, m);
    if (list.count > 0 && list.code[0] == kNoCharacter) {
      colour = kMagenta;
      list.code[0] = builtinKeyTable[code];
    }
    return list;
  }
  GlyphList list;
  // The kana test looks at the state and mask themselves: the CTRL rule
  // above does not turn kana off here.
  const bool kana = (state & mask & kKana) && code < kDriverKeysEnd;
  add(list, kana ? builtinKanaTable[code] : builtinKeyTable[code]);
  return list;
}

GlyphList driverKeyGlyphs(const KeyTables& tables, const pc98::Machine& machine, uint8_t code,
                          int shiftBits) {
  const pc98::RecorderDriver& driver = machine.driver;
  const uint32_t set = tables.tableAddress;
  const int combination = (shiftBits & kCtrl) ? 9 : (shiftBits & kGrph) ? 8 : (shiftBits & 7);
  const uint16_t t = driver.peekWord(set, 2u * combination);
  const uint32_t table = sameSegment(set, t);
  const uint8_t type = driver.peek(sameSegment(set, t - 1u), 0);
  GlyphList list;
  switch (type) {
    case 1:
      add(list, driver.peek(table, code));
      break;
    case 2:
    case 3: {
      const uint16_t w = driver.peekWord(table, 2u * code);
      if (w < 0x100) {
        add(list, static_cast<uint8_t>(w));
      } else if ((w >> 8) >= 0x30) {
        // A double-byte character: its two bytes, the first one first.
        add(list, static_cast<uint8_t>(w >> 8));
        add(list, static_cast<uint8_t>(w));
      } else {
        // A zero-terminated string; FFh and two bytes stand for the second.
        // A label has room for ten glyphs: the rest of a longer string is
        // not shown. Bytes past the driver's memory read as 0 and end it.
        const uint32_t s = sameSegment(set, w);
        uint32_t i = 0;
        while (list.count < kMaxLabelGlyphs) {
          uint8_t b = driver.peek(s, i++);
          if (b == 0) break;
          if (b == 0xFF) {
            b = driver.peek(s, i + 1);
            i += 2;
          }
          add(list, b);
        }
      }
      break;
    }
    default:
      add(list, 0x20);
      break;
  }
  return list;
}

}  // namespace tapvue
