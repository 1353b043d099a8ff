// The built-in art: the Lucide icons (ISC licence, see icons/LICENSE) and the logo, made
// once at start and kept for the whole process. Built-in data that does not parse or decode
// stops the program. Drawn icons take the font size and the text colour.
#pragma once

#include <iterator>
#include <string_view>

#include "toolkit/bitmap.h"
#include "toolkit/svg_icon.h"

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

// Parses every icon and decodes the logo (the first use does it otherwise). Call at start.
void loadArt();
const ui::SvgIcon& icon(Icon i);
// The 1024 x 1024 logo.
const ui::Bitmap& appLogo();

// A bitmap of the PNG; bytes that do not decode stop the program.
ui::Bitmap mustBitmap(std::string_view png);

}  // namespace qs::app
