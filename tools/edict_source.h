// Japanese-English entries from the EDICT file of Debian's edict package (EUC-JP text, one
// entry a line: "KANJI [KANA] /(pos) (1) sense/more/(2) sense/(P)/").
#pragma once

#include <string_view>

#include "core/base/error.h"
#include "tools/dict_source.h"

namespace qs::tools {

// Parses EDICT text already decoded to UTF-8.
DictSource ParseEdict(std::string_view utf8, std::string version);
// Decodes EUC-JP; undecodable bytes become U+FFFD.
std::string DecodeEucJp(std::string_view bytes);

}  // namespace qs::tools
