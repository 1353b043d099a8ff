// The built-in art: the Lucide icons (ISC licence, see icons/LICENSE) and the logo, made
// once at start and kept for the whole process. Built-in data that does not parse or decode
// stops the program. Drawn icons take the font size and the text colour.
#pragma once

#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/paint/bitmap.h"
#include "toolkit/paint/svg_icon.h"

namespace qs::app {

// In the order of app/ui/icon_list.h, which also orders the embedded files.
enum class Icon {
#define QS_ICON(file, name) name,
#include "app/ui/icon_list.h"
#undef QS_ICON
};
// The icons' file names, in Icon order.
inline constexpr std::string_view kIconFiles[] = {
#define QS_ICON(file, name) file,
#include "app/ui/icon_list.h"
#undef QS_ICON
};
inline constexpr int kIconCount = static_cast<int>(std::size(kIconFiles));

// The pictures' bytes: each icon's file name and SVG document in Icon order, and the logo PNG.
struct ArtBytes {
  std::vector<std::pair<std::string_view, std::string_view>> icons;
  std::string_view logo;
};
ArtBytes builtInArt();
struct Art {
  std::vector<ui::SvgIcon> icons;
  ui::Bitmap logo;
};
// Every icon parsed and the logo decoded; one that does not stops the program, naming it.
Art parseArt(const ArtBytes& bytes);
// Parses the built-in art (the first use does it otherwise). The program calls it at start,
// so that a broken built-in picture stops it at once, not at the first window that draws it.
void loadArt();
const ui::SvgIcon& icon(Icon i);
// The logo is drawn at most 80 px wide (240 pixels on a 3x display): it is kept at this size,
// not at the 1024 pixels of its file, which would hold 4 MB for the whole process.
inline constexpr int kLogoSide = 256;
// The logo, kLogoSide x kLogoSide.
const ui::Bitmap& appLogo();

// A bitmap of the PNG; bytes that do not decode stop the program.
ui::Bitmap mustBitmap(std::string_view png);

}  // namespace qs::app
