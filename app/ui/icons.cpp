/*
 * Builds the built-in art from the arrays linked into the program and keeps it in a function-local
 * static. The parse runs once, on the first call to loadArt, icon or appLogo. Any piece that fails
 * logs its name and aborts.
 */
#include "app/ui/icons.h"

#include <cstdlib>
#include <mutex>

#include "core/base/log.h"

// The embedded files, in Icon order (see app/CMakeLists.txt).
extern "C" const unsigned char* const qs_icon_data[];
extern "C" const size_t* const qs_icon_sizes[];
extern "C" const char* const qs_icon_names[];
extern "C" const unsigned char qs_app_logo[];
extern "C" const size_t qs_app_logo_size;

namespace qs::app {

namespace {

[[noreturn]] void stop(std::string_view what) {
  core::Log("内置图像损坏：{}", what);
  std::abort();
}

// The language makes this static's initialization happen once even with concurrent first callers.
const Art& art() {
  static const Art a = parseArt(builtInArt());
  return a;
}

}  // namespace

ArtBytes builtInArt() {
  ArtBytes b;
  // Reads kIconCount entries from the embedded arrays; each size is reached through a pointer.
  for (int i = 0; i < kIconCount; ++i)
    b.icons.emplace_back(qs_icon_names[i],
                         std::string_view(reinterpret_cast<const char*>(qs_icon_data[i]), *qs_icon_sizes[i]));
  b.logo = std::string_view(reinterpret_cast<const char*>(qs_app_logo), qs_app_logo_size);
  return b;
}

Art parseArt(const ArtBytes& bytes) {
  Art a;
  for (const auto& [name, svg] : bytes.icons) {
    auto parsed = ui::SvgIcon::parse(svg);
    if (!parsed) stop(name);
    a.icons.push_back(*parsed);
  }
  auto logo = ui::Bitmap::fromPNG(bytes.logo);
  if (!logo) stop("logo.png");
  // Only the scaled copy is kept; the full-size decode is dropped when this returns.
  a.logo = logo->scaled(kLogoSide, kLogoSide);
  return a;
}

void loadArt() {
  art();
}

const ui::SvgIcon& icon(Icon i) {
  // An Icon value indexes icons directly, because parseArt pushes them in Icon order.
  return art().icons[size_t(i)];
}

const ui::Bitmap& appLogo() {
  return art().logo;
}

ui::Bitmap mustBitmap(std::string_view png) {
  auto b = ui::Bitmap::fromPNG(png);
  if (!b) stop("PNG");
  return *b;
}

}  // namespace qs::app
