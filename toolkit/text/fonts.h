// Project fonts: text metrics must not depend on the machine, so fontconfig is pointed at the
// project's own configuration (toolkit/text/fonts.conf: Debian's Noto Sans CJK and DejaVu, no
// hinting) before anything loads a font. Call before GTK or Pango start; a FONTCONFIG_FILE
// that is already set is kept.
#pragma once

#include <string>

namespace qs::ui {

// Sets FONTCONFIG_FILE to the project's file when found; returns the file used (or empty).
std::string UseProjectFonts();

// Gives back the pages of the font files (FreeType and HarfBuzz each map them whole) and of ICU's
// data that this process has touched: they stay in the system's file cache, and the next text
// drawn maps what it reads again. Only read-only file mappings holding no private copy are
// touched. Returns the kilobytes that were resident in them.
long ReleaseFontPages();

}  // namespace qs::ui
