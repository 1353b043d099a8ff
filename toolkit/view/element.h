// One node of a frame's element tree. The tree is rebuilt by the view function every frame and
// kept until the next one, so hit testing and bounds queries read the previous layout. Views
// do not touch elements directly: they build them through Frame and adjust them through Ref.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/paint/bitmap.h"
#include "toolkit/paint/svg_icon.h"
#include "toolkit/view/input.h"
#include "toolkit/view/style.h"

namespace qs::ui {

// Identity: a hash of the chain of keys (or child indexes where no key is given) from the
// root.
using Id = uint64_t;

enum class Kind { Box, Text, Rich, Icon, Image, Button, Scroll, Spacer };
const char* kindName(Kind k);

// What an element is to a screen reader. Auto: a button is a push button, text is a label,
// anything else is not shown on its own (its text joins the nearest shown ancestor's name).
enum class Role {
  Auto,
  None,  // never shown (decoration)
  PushButton,
  ToggleButton,  // a switch: checked or not
  CheckBox,
  TabList,
  Tab,
  Menu,  // a button that opens a menu of choices
  MenuItem,
  List,
  ListItem,
  Entry,
  PasswordEntry,
  Label,
  Heading,
  ProgressBar,
  Panel,  // a group with a name of its own
};

// One run of rich text. Unset fields take the element's size, weight and colour.
struct Span {
  std::string text{};
  int weight = 0;
  std::optional<Color> color{};
  std::optional<Color> bg{};  // a rounded background behind the span's glyphs
  float bgRadius = 0;
  std::optional<float> size{};
};

// What a custom painter gets (painters run when the frame is painted, after the view
// function returned: capture by value): the Cairo context (in window DIP), the element's bounds, the
// frame time, and a way to ask for another frame while it animates.
struct Canvas {
  cairo_t* cr = nullptr;
  Rect bounds;
  double nowMs = 0;
  bool* more = nullptr;

  void requestFrame() const {
    if (more) *more = true;
  }
  void fillRect(const Rect& r, float radius, Color c) const;
  void strokeRect(const Rect& r, float radius, float width, Color c) const;
  void line(Point a, Point b, float width, Color c) const;
  // One line of text in the toolkit's font, its top at y; anchor 0 puts its left edge at x,
  // 0.5 its centre, 1 its right edge.
  void text(std::string_view s, Point at, float size, Color c, float anchor = 0, int weight = 400) const;
};
using Painter = std::function<void(const Canvas&)>;

struct Element {
  Kind kind = Kind::Box;
  Id id = 0;
  std::string key;  // the element's own key, empty when identified by position
  Style style;
  std::string text;         // Text
  std::vector<Span> spans;  // Rich
  SvgIcon icon;             // Icon
  Bitmap bitmap;            // Image
  Fit fit = Fit::Stretch;
  std::vector<Painter> painters;  // beneath the children
  std::string tooltip, label;
  std::string description;  // accessible description (the detail line beside a control)
  Role role = Role::Auto;
  std::optional<bool> checked;  // switches and check boxes
  bool selected = false;        // the selected tab or list row
  float value = -1;             // progress bars: 0..1, -1 when indeterminate
  bool disabled = false;
  bool dragWindow = false;
  std::optional<Cursor> cursor;

  int parent = -1;
  std::vector<int> children;

  // Resolved text properties (inherited down the tree).
  float fontSize = 13;
  int fontWeight = 400;
  Color textColor;

  // Layout results, in window DIP: rect after scrolling and enter offsets, visible clip.
  Rect rect;
  Rect clip;
  float opacity = 1;   // style opacity times the enter transition
  float offsetY = 0;   // enter transition offset (painted, not laid out)
  float contentH = 0;  // Scroll: height of the content
  float scrollY = 0;   // Scroll: applied offset

  std::shared_ptr<struct TextLayout> textLayout;  // Text and Rich
};

}  // namespace qs::ui
