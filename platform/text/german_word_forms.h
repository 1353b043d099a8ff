// German word forms as Hunspell's German dictionary (de_DE) knows them: the inflections a lookup
// dictionary keys no entry for ("wurde", "grüßt"), in Hunspell's own case rules (a noun has its
// capital; any word may have a capital first letter or capitals throughout). Any thread.
#pragma once

#include <string>
#include <vector>

#include "core/dict/german_spelling.h"

namespace qs::platform {

// The folders a Hunspell dictionary is looked for in: those of $DICPATH, then hunspell/ under
// each of $XDG_DATA_DIRS (/usr/local/share, /usr/share), then /usr/share/hunspell and
// /usr/share/myspell.
std::vector<std::string> HunspellDirs();

// A word is a German word form. The first of the folders that holds de_DE.aff and de_DE.dic is
// read on the first question (a tenth of a second and some 9 MB), not before, and kept; with
// none, no word is one.
core::HeadwordCheck GermanWordForms(std::vector<std::string> dirs = HunspellDirs());

}  // namespace qs::platform
