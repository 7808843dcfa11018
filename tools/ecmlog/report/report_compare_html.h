// `ecmlog compare -o PAGE.html`: the before-and-after of two drives' fuel
// correction as a small self-contained page, the same figures as the text:
// each learn cell's correction in both, the change with its error (coloured
// where it is significant), each drive's PROM ID and the cells whose
// learning was reset. No script of its own and no charts: it opens
// anywhere, on a phone too. Pure.
#pragma once

#include <string>

#include "analysis/learn_correction.h"
#include "report/report_html.h"

namespace ecm::ecmlog {

std::string compareHtml(const std::string& beforeName, const DriveCorrection& before,
                        const std::string& afterName, const DriveCorrection& after,
                        const ReportAssets& assets);

}  // namespace ecm::ecmlog
