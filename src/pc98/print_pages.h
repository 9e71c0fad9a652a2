// The virtual printer's paper: each printout becomes a page, paper white and
// dots black, one picture element per printer dot (so a printout at 2 printer
// dots per screen pixel is twice the size of one at 1). Pages go into a
// folder as tapvue-print-N.png (N the first number not yet taken there), or
// one after another into a PDF file, which is complete after every page (a
// PDF file there before the run is kept: the run's pages go beside it).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pc98/print_decoder.h"

namespace pc98 {

// The functions of the cairo library, looked up when it is loaded.
struct CairoCalls;

class PageOutput {
 public:
  PageOutput();
  ~PageOutput();
  PageOutput(const PageOutput&) = delete;
  PageOutput& operator=(const PageOutput&) = delete;

  // "png:DIR" (DIR empty: the current folder) or "pdf:FILE". False with a
  // message when the folder is not there or the setting is not one of these.
  static bool recognises(const std::string& setting);
  bool configure(const std::string& setting, std::string& error);

  // Writes the page; `where` names it for the user ("tapvue-print-3.png",
  // "page 2 of prints.pdf"). False with the reason in error.
  bool write(const PrintedPage& page, std::string& where, std::string& error);

  static constexpr const char* kDefaultSetting = "png:.";

 private:
  bool writePng(const PrintedPage& page, std::string& where, std::string& error);
  bool writePdf(std::string& error);
  bool claimPdfName(std::string& error);

  bool pdf_ = false;
  std::string folder_;  // PNG pages
  int nextNumber_ = 1;
  std::string pdfPath_;
  // The pages of this run's PDF: the file is written anew with all of them
  // at each page, so that it is a whole document at every moment.
  struct PackedPage {
    int width = 0;
    int height = 0;
    int dotsPerInch = 160;
    std::vector<uint8_t> bits;  // rows of (width + 7) / 8 bytes, leftmost dot in bit 7
  };
  std::vector<PackedPage> pdfPages_;
  // cairo's functions, loaded with the library for the first page.
  std::unique_ptr<CairoCalls> cairo_;
};

}  // namespace pc98
