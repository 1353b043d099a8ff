#include "app/ui/icons.h"

#include <array>
#include <cstdlib>
#include <mutex>

#include "core/log.h"

// The embedded files, in Icon order (see app/CMakeLists.txt).
extern "C" const unsigned char* const qs_icon_data[];
extern "C" const size_t* const qs_icon_sizes[];
extern "C" const char* const qs_icon_names[];
extern "C" const unsigned char qs_app_logo[];
extern "C" const size_t qs_app_logo_size;

namespace qs::app {

namespace {

struct Art {
  std::array<ui::SvgIcon, kIconCount> icons;
  ui::Bitmap logo;
};

[[noreturn]] void stop(std::string_view what) {
  core::Log("内置图像损坏：{}", what);
  std::abort();
}

const Art& art() {
  static const Art a = [] {
    Art a;
    for (int i = 0; i < kIconCount; ++i) {
      auto svg = ui::SvgIcon::Parse(
          std::string_view(reinterpret_cast<const char*>(qs_icon_data[i]), *qs_icon_sizes[i]));
      if (!svg) stop(qs_icon_names[i]);
      a.icons[size_t(i)] = *svg;
    }
    a.logo = mustBitmap(std::string_view(reinterpret_cast<const char*>(qs_app_logo), qs_app_logo_size));
    return a;
  }();
  return a;
}

}  // namespace

void loadArt() {
  art();
}

const ui::SvgIcon& icon(Icon i) {
  return art().icons[size_t(i)];
}

const ui::Bitmap& appLogo() {
  return art().logo;
}

ui::Bitmap mustBitmap(std::string_view png) {
  auto b = ui::Bitmap::FromPng(png);
  if (!b) stop("PNG");
  return *b;
}

}  // namespace qs::app
