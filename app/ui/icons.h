// The built-in art: the 30 Lucide icons (ISC licence, see icons/LICENSE) and the logo, made
// once at start and kept for the whole process. Built-in data that does not parse or decode
// stops the program. Drawn icons take the font size and the text colour.
#pragma once

#include <string_view>

#include "toolkit/bitmap.h"
#include "toolkit/svg_icon.h"

namespace qs::app {

// In the order of the embedded files (app/CMakeLists.txt).
enum class Icon {
  Settings,
  Sparkles,
  ShieldCheck,
  Info,
  CircleCheck,
  TriangleAlert,
  RotateCcw,
  Quote,
  Copy,
  ChevronDown,
  BookOpenText,
  Volume2,
  Lock,
  Keyboard,
  Ellipsis,
  LayoutDashboard,
  Repeat,
  List,
  CirclePlus,
  Clock,
  Globe,
  Trash2,
  Download,
  Flame,
  Search,
  Lightbulb,
  Pin,
  X,
  BookmarkPlus,
  BookmarkCheck,
};
inline constexpr int kIconCount = 30;

// Parses every icon and decodes the logo (the first use does it otherwise). Call at start.
void loadArt();
const ui::SvgIcon& icon(Icon i);
// The 1024 x 1024 logo.
const ui::Bitmap& appLogo();

// A bitmap of the PNG; bytes that do not decode stop the program.
ui::Bitmap mustBitmap(std::string_view png);

}  // namespace qs::app
