#include "app/notices.h"

#include "app/ui/style.h"

extern "C" const unsigned char qs_app_notices[];
extern "C" const size_t qs_app_notices_size;

namespace qs::app {

std::string_view noticesText() {
  return {reinterpret_cast<const char*>(qs_app_notices), qs_app_notices_size};
}

void noticesView(ui::Frame& f, ui::Window* win) {
  if (f.shortcut(ui::keys::W, ui::kCtrl) && win) {
    if (ui::Host* h = f.host()) h->post([win] { win->close(); });
  }
  const Palette p = paletteFor(f.theme());
  f.key("notices");
  f.scroll({.padT = 16, .padR = 20, .padB = 16, .padL = 20, .grow = 1, .bg = p.window}, [&] {
    f.text(noticesText(), {.size = 11.5f, .color = p.text, .lineHeight = 1.4f, .selectable = true});
  });
}

}  // namespace qs::app
