// An on/off switch bound to the caller's bool: a rounded track that takes the accent colour
// when on and a knob that slides across. A click flips the value. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "toolkit/view/frame.h"

namespace qs::ui {

struct SwitchOptions {
  std::string label{};  // accessible label (the settings row's title)
  bool disabled = false;
  float w = 36, h = 20;
  std::optional<Color> onColor{}, offColor{}, knobColor{};
};

class SwitchRef : public Ref {
 public:
  SwitchRef() = default;
  explicit SwitchRef(const Ref& r, bool changed) : Ref(r), changed_(changed) {}
  bool changed() const { return changed_; }  // flipped by the user this frame

 private:
  bool changed_ = false;
};

SwitchRef Switch(Frame& f, std::string_view key, bool& on, const SwitchOptions& o = {});

}  // namespace qs::ui
