#include "app/notices.h"

#include <algorithm>
#include <vector>

#include "app/ui/style.h"

extern "C" const unsigned char qs_app_notices[];
extern "C" const size_t qs_app_notices_size;

namespace qs::app {

namespace {

constexpr float kSize = 11.5f, kLineHeight = 1.4f;
// Text laid out per frame while the window fills: the whole text in its first frame kept the
// window from answering for half a second as it opened.
constexpr size_t kBytesPerFrame = 6000;

// The notices cut at their blank lines, each block a text of its own, so that a frame lays out
// and draws only the blocks it has to.
const std::vector<std::string_view>& noticeBlocks() {
  static const std::vector<std::string_view> blocks = [] {
    std::vector<std::string_view> out;
    const std::string_view all = noticesText();
    for (size_t from = 0; from < all.size();) {
      size_t end = all.find("\n\n", from);
      if (end == std::string_view::npos) end = all.size();
      std::string_view block = all.substr(from, end - from);
      while (!block.empty() && block.front() == '\n') block.remove_prefix(1);
      while (!block.empty() && block.back() == '\n') block.remove_suffix(1);
      if (!block.empty()) out.push_back(block);
      from = end + 2;
    }
    return out;
  }();
  return blocks;
}

}  // namespace

std::string_view noticesText() {
  return {reinterpret_cast<const char*>(qs_app_notices), qs_app_notices_size};
}

void noticesView(ui::Frame& f, ui::Window* win) {
  if (f.shortcut(ui::keys::W, ui::kCtrl) && win) {
    if (ui::Host* h = f.host()) h->post([win] { win->close(); });
  }
  const Palette p = paletteFor(f.theme());
  const std::vector<std::string_view>& blocks = noticeBlocks();
  // How many blocks the window holds; a few more each frame until it holds them all.
  size_t& shown = f.current().state<size_t>("notices-shown");
  for (size_t bytes = 0; shown < blocks.size() && bytes < kBytesPerFrame; ++shown)
    bytes += blocks[shown].size();
  if (shown < blocks.size()) f.requestFrame();
  f.key("notices");
  f.scroll(
      {.padT = 16, .padR = 20, .padB = 16, .padL = 20, .gap = kSize * kLineHeight, .grow = 1, .bg = p.window},
      [&] {
        for (size_t i = 0; i < shown; ++i) {
          f.key("block", static_cast<long long>(i));
          f.text(blocks[i], {.size = kSize, .color = p.text, .lineHeight = kLineHeight, .selectable = true});
        }
      });
}

}  // namespace qs::app
