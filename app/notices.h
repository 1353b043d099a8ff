// The open-source notices: the text built into the program and the window's view.
#pragma once

#include <string_view>

#include "toolkit/host/host.h"
#include "toolkit/view/frame.h"

namespace qs::app {

std::string_view noticesText();
// Ctrl+W closes win (when given).
void noticesView(ui::Frame& f, ui::Window* win);

}  // namespace qs::app
