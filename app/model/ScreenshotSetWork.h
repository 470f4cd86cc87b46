#pragma once

// What the screenshot-set export answers the workspace: the report of what was written, or the sentence of
// the failure that stopped the whole export.

#include "evolution/ScreenshotExport.h"

#include <optional>
#include <string>

namespace bw {

struct ScreenshotExportOutcome {
    std::optional<ScreenshotExportReport> report;
    // Empty when the export ran.
    std::string failure;
};

} // namespace bw
