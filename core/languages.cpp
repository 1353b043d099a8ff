/*
 * A linear search over the eight TargetLanguages codes; matching is exact and case-sensitive.
 */
#include "core/languages.h"

#include <algorithm>

namespace qs::core {

bool IsTargetLanguage(std::string_view code) {
  return std::find(TargetLanguages.begin(), TargetLanguages.end(), code) != TargetLanguages.end();
}

}  // namespace qs::core
