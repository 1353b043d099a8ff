// German-English entries from Debian's dict-freedict-deu-eng (a dictd database: an index of
// "headword TAB offset TAB length" in dictd's base64 and the entry texts they point at).
#pragma once

#include <string>
#include <string_view>

#include "core/base/error.h"
#include "tools/dict_source.h"

namespace qs::tools {

// Entries of one headword (as written in the entry) are merged into one record; the index's
// headwords lead to it as well.
DictSource ParseFreedict(std::string_view index, std::string_view dict, std::string version);

// The number of a dictd base64 field, or -1 when it holds another character.
int64_t DecodeDictdNumber(std::string_view field);

}  // namespace qs::tools
