/*
 * Collapses each run of spaces, tabs, CRs and LFs to one space and drops blanks at both ends, so "
 * a \t b " becomes "a b".
 */
#include "tools/dict_source.h"

namespace qs::tools {

std::string CollapseSpaces(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace qs::tools
