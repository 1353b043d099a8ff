// What every dictionary source gives the builder: the header and the records of one dictionary.
#pragma once

#include <string>
#include <vector>

#include "core/dict/dict_info.h"
#include "core/dict/dict_writer.h"

namespace qs::tools {

struct DictSource {
  core::DictInfo Info;
  std::vector<core::DictRecord> Records;
};

// Blanks collapsed to one space, none at either end.
std::string CollapseSpaces(std::string_view s);

}  // namespace qs::tools
