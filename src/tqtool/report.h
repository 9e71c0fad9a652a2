// The report of a recording: a page of statistics and the plots of the
// inter-key intervals (log scale), keys per minute over time, burst lengths
// and dwell by key, drawn with cairo into a PDF and, on request, as PNG
// files of their own.
#pragma once

#include <string>

#include "tqtool/measures.h"
#include "tqtool/recording.h"

namespace tqtool {

// The names of the plots' PNG files (without ".png"), in page order.
extern const char* const kPlotNames[4];

// Writes the PDF (and the PNG plots into pngDir unless it is empty). False
// with `error` set; nothing is left behind then.
bool writeReport(const Recording& recording, const Stats& stats, const std::string& pdfPath,
                 const std::string& pngDir, std::string& error);

}  // namespace tqtool
