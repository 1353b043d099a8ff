// The flash-card export: tab-separated UTF-8 text that Anki imports (front, back, tags).
#pragma once

#include <string>
#include <vector>

#include "core/store/vocab_entry.h"

namespace qs::core {

std::string ExportTSV(const std::vector<VocabEntry>& entries);

}  // namespace qs::core
