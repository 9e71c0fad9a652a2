// The records as a table: the export in CSV or JSON with the columns
// time_s,interval,kind,code,key,char,dwell_s,flight_s, and the import of that
// table, or of the plain press_ms,release_ms,key form of public keystroke
// data sets, back into record units.
#pragma once

#include <string>
#include <vector>

#include "tqtool/recording.h"

namespace tqtool {

std::string exportCsv(const Recording& recording);
std::string exportJson(const Recording& recording);

// The record units (the data area of a trailer file) a table stands for.
// False with `error` naming the line that is wrong.
bool importTable(const std::string& text, std::string& units, std::string& error);

// One line of CSV split into fields ("" quoting with doubled quotes).
std::vector<std::string> splitCsvLine(const std::string& line);

}  // namespace tqtool
