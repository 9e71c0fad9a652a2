// Key-code character tables: the two built-in tables (plain and kana) and the
// lookup in the recorder driver's conversion tables, read through the far
// address of the table set last obtained from the driver.
#include "display/key_tables.h"

#include "program.h"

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

const uint8_t builtinKeyTable[128] = {
    0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x5E, 0x5C, 0x08, 0x09,
    0x71, 0x77, 0x65, 0x72, 0x74, 0x79, 0x75, 0x69, 0x6F, 0x70, 0x40, 0x5B, 0x0D, 0x61, 0x73, 0x64,
    0x66, 0x67, 0x68, 0x6A, 0x6B, 0x6C, 0x3B, 0x3A, 0x5D, 0x7A, 0x78, 0x63, 0x76, 0x62, 0x6E, 0x6D,
    0x2C, 0x2E, 0x3F, 0x5F, 0x20, 0xE7, 0x9C, 0x9D, 0x9E, 0x10, 0x1E, 0x1D, 0x1C, 0x1F, 0x0B, 0xE1,
    0x8D, 0x8F, 0x87, 0x88, 0x89, 0x8A, 0x84, 0x85, 0x86, 0x8B, 0x81, 0x82, 0x83, 0xA0, 0x80, 0x8C,
    0x8E, 0x7F, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x9A, 0x9B, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x90, 0x20, 0x20, 0x20, 0x20,
    0x01, 0x9F, 0x00, 0xE0, 0x18, 0x20, 0x20, 0x20, 0x46, 0x48, 0x46, 0xE8, 0x52, 0x4D, 0x43, 0x20,
};

const uint8_t builtinKanaTable[52] = {
    0x1B, 0xC7, 0xCC, 0xB1, 0xB3, 0xB4, 0xB5, 0xD4, 0xD5, 0xD6, 0xDC, 0xCE, 0xCD,
    0xB0, 0x08, 0x09, 0xC0, 0xC3, 0xB2, 0xBD, 0xB6, 0xDD, 0xC5, 0xC6, 0xD7, 0xBE,
    0xDE, 0xDF, 0x0D, 0xC1, 0xC4, 0xBC, 0xCA, 0xB7, 0xB8, 0xCF, 0xC9, 0xD8, 0xDA,
    0xB9, 0xD1, 0xC2, 0xBB, 0xBF, 0xCB, 0xBA, 0xD0, 0xD3, 0xC8, 0xD9, 0xD2, 0xDB,
};

GlyphList keyGlyphs(const Program& p, uint8_t code, int& colour) {
  code &= 0x7F;  // a key code; the break bit is never part of it
  const uint16_t state = p.renderer.modifierState;
  const uint16_t mask = p.keyTables.modifierMask;
  int m = state & mask;
  if (state & kCtrl) {
    // A key pressed with CTRL shows in magenta; unless CTRL is taken into
    // account, its plain character is shown.
    colour = kMagenta;
    if (!(mask & kCtrl)) m = 0;
  }
  if (p.keyTables.keyTableMode == KeyTableMode::kDriverTable && code > 0 && code < kDriverKeysEnd) {
    GlyphList list = driverKeyGlyphs(p, code, m);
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

GlyphList driverKeyGlyphs(const Program& p, uint8_t code, int shiftBits) {
  const pc98::RecorderDriver& driver = p.machine.driver;
  const uint32_t set = p.keyTables.tableAddress;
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
