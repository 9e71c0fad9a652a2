// The report of a recording: a page of statistics and the plots of the
// inter-key intervals (log scale), keys per minute over time, burst lengths
// and dwell by key, drawn with cairo into a PDF and, on request, as PNG
// files of their own.
#pragma once

#include <cairo.h>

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

// Text in GNU Unifont's Japanese face (every character a title may hold),
// in the current source colour, from x on at the baseline.
void showUnifontText(cairo_t* cr, double x, double baseline, const std::string& text, double size);

// Gives back what cairo and fontconfig keep for the life of the program (font
// caches), so that a leak checker sees only real leaks. Called once every
// surface is gone, at the end of the program.
void releaseDrawingCaches();

}  // namespace tqtool
