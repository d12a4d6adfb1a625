// The page's scripts and styles, built into the program from report/page/ and
// the charting library (uPlot) that report/setup.sh installs.
#pragma once

namespace report {

extern const char kUplotJs[];
extern const char kUplotCss[];
extern const char kUplotLicense[];
extern const char kReportJs[];
extern const char kReportCss[];

}  // namespace report
