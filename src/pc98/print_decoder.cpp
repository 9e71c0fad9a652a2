// The virtual printer's decoder: the command sets read byte by byte into dots
// on a sheet that grows as the paper is fed.
#include "pc98/print_decoder.h"

#include <algorithm>
#include <optional>

namespace pc98 {

namespace {

using CommandSet = PrintedPage::CommandSet;

constexpr uint8_t kEsc = 0x1B;
constexpr int kPins = 24;

// The paper is fed in thirds of a dot: 1/120 inch is 4/3 of a dot at 160 an
// inch, 1/60 inch 3 dots at 180 an inch.
constexpr int kThirds = 3;
constexpr int kSixthOfAnInchDefault = 160 * kThirds / 6;  // 80
constexpr int kSixthOfAnInchEscP = 180 * kThirds / 6;     // 90

class Sheet {
 public:
  void dot(int x, int y) {
    if (x < 0 || y < 0 || x >= kPrinterMaxWidth || y >= kPrinterMaxHeight) return;
    if (static_cast<size_t>(y) >= rows_.size()) rows_.resize(static_cast<size_t>(y) + 1);
    auto& row = rows_[static_cast<size_t>(y)];
    if (static_cast<size_t>(x) >= row.size()) row.resize(static_cast<size_t>(x) + 1);
    row[static_cast<size_t>(x)] = 1;
    width_ = std::max(width_, x + 1);
  }

  PrintedPage page(int fedDots, CommandSet set) const {
    PrintedPage p;
    p.commandSet = set;
    p.dotsPerInch = set == CommandSet::EscP ? 180 : 160;
    p.width = std::max(width_, 1);
    p.height = std::clamp(std::max(fedDots, static_cast<int>(rows_.size())), 1, kPrinterMaxHeight);
    p.dots.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
    for (size_t y = 0; y < rows_.size() && y < static_cast<size_t>(p.height); ++y) {
      std::copy(rows_[y].begin(), rows_[y].end(),
                p.dots.begin() + static_cast<std::ptrdiff_t>(y * static_cast<size_t>(p.width)));
    }
    return p;
  }

 private:
  std::vector<std::vector<uint8_t>> rows_;
  int width_ = 0;
};

class Decoder {
 public:
  explicit Decoder(std::string_view bytes) : in_(bytes) {}

  PrintedPage run() {
    while (at_ < in_.size()) {
      const uint8_t b = take();
      if (b == '\r') {
        x_ = 0;
      } else if (b == '\n') {
        feed_ += spacing();
      } else if (b == kEsc && at_ < in_.size()) {
        command(take());
      }
      // Text and other control codes print nothing here.
    }
    const int fedDots = (std::min<int64_t>(feed_, int64_t{kPrinterMaxHeight} * kThirds) + 2) / 3;
    return sheet_.page(static_cast<int>(fedDots), set_);
  }

 private:
  uint8_t take() { return static_cast<uint8_t>(in_[at_++]); }

  int spacing() const {
    if (spacing_) return *spacing_;
    return set_ == CommandSet::EscP ? kSixthOfAnInchEscP : kSixthOfAnInchDefault;
  }

  // n decimal digits, or nothing (and nothing taken) when they are not there.
  std::optional<int> digits(int n) {
    if (in_.size() - at_ < static_cast<size_t>(n)) return std::nullopt;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = in_[at_ + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    at_ += static_cast<size_t>(n);
    return v;
  }

  // A 16-bit count, low byte first, or nothing when the printout ends first.
  std::optional<int> word() {
    if (in_.size() - at_ < 2) return std::nullopt;
    const int v = static_cast<uint8_t>(in_[at_]) | static_cast<uint8_t>(in_[at_ + 1]) << 8;
    at_ += 2;
    return v;
  }

  void command(uint8_t c) {
    if (set_ == CommandSet::Unknown) {
      set_ = (c == 'T' || c == 'F' || c == 'J') ? CommandSet::Default : CommandSet::EscP;
    }
    if (set_ == CommandSet::Default) {
      defaultCommand(c);
    } else {
      escPCommand(c);
    }
  }

  void defaultCommand(uint8_t c) {
    switch (c) {
      case 'T':
        if (auto n = digits(2)) spacing_ = *n * 4;  // n/120 inch
        break;
      case 'F':
        if (auto n = digits(4)) x_ = *n;
        break;
      case 'J':
        if (auto n = digits(4)) image(*n, 1, false);
        break;
      case 'A':
        spacing_ = kSixthOfAnInchDefault;
        break;
      default:
        break;
    }
  }

  void escPCommand(uint8_t c) {
    switch (c) {
      case 'A':
        if (at_ < in_.size()) spacing_ = take() * 9;  // n/60 inch
        break;
      case '2':
        spacing_ = kSixthOfAnInchEscP;
        break;
      case '@':
        spacing_.reset();
        x_ = 0;
        break;
      case '$':
        if (auto n = word()) x_ = *n * 3;  // n/60 inch
        break;
      case '*': {
        if (at_ >= in_.size()) break;
        const uint8_t mode = take();
        const auto n = word();
        if (!n) break;
        // Columns of the 24-pin modes that land on whole dots at 180 an
        // inch are printed; the others (and the 8-pin modes) are passed over.
        if (mode == 39 || mode == 38 || mode == 32) {
          image(*n, mode == 39 ? 1 : mode == 38 ? 2 : 3, true);
        } else {
          const size_t perColumn = mode >= 32 ? 3 : 1;
          at_ = std::min(in_.size(), at_ + perColumn * static_cast<size_t>(*n));
        }
        break;
      }
      default:
        break;
    }
  }

  // `columns` columns of 3 bytes each from the print head on, each `width`
  // dots wide; the head moves past them.
  void image(int columns, int width, bool topPinHigh) {
    const int top = static_cast<int>(std::min<int64_t>(feed_ / kThirds, kPrinterMaxHeight));
    for (int q = 0; q < columns && in_.size() - at_ >= 3; ++q) {
      const uint8_t column[3] = {take(), take(), take()};
      for (int pin = 0; pin < kPins; ++pin) {
        const int bit = topPinHigh ? 7 - pin % 8 : pin % 8;
        if (!((column[pin / 8] >> bit) & 1)) continue;
        for (int w = 0; w < width; ++w) sheet_.dot(x_ + w, top + pin);
      }
      x_ = std::min(x_ + width, kPrinterMaxWidth);
    }
  }

  std::string_view in_;
  size_t at_ = 0;
  CommandSet set_ = CommandSet::Unknown;
  std::optional<int> spacing_;  // thirds of a dot; none: 1/6 inch
  int x_ = 0;                   // dot column of the print head
  int64_t feed_ = 0;            // thirds of a dot from the top of the page
  Sheet sheet_;
};

}  // namespace

PrintedPage decodePrintout(std::string_view bytes) {
  return Decoder(bytes).run();
}

}  // namespace pc98
