// Which keys and buttons the hook thread must hold passive grabs on so that the events the
// trigger machine swallows never reach other programs. Pure.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/input/hotkey_match.h"

namespace qs::platform {

struct KeyGrab {
  uint16_t Vk = 0;
  uint8_t Modifiers = 0;  // hotkey modifier bits
  bool AllModifiers = false;
  auto operator<=>(const KeyGrab&) const = default;
};

struct ButtonGrab {
  uint16_t Button = 0;  // hotkey button number (2, 3, 4)
  uint8_t Modifiers = 0;
  bool AllModifiers = false;
  auto operator<=>(const ButtonGrab&) const = default;
};

struct GrabPlan {
  std::vector<KeyGrab> Keys;
  std::vector<ButtonGrab> Buttons;
  bool Keyboard = false;  // the whole keyboard (recording a hotkey)
  bool Motion = false;    // report pointer moves (popup shown)
  bool operator==(const GrabPlan&) const = default;
};

struct HookFlags {
  bool Paused = false, Recording = false, Selecting = false, PopupVisible = false;
};

GrabPlan PlanGrabs(const Hotkeys& hk, const HookFlags& f);

}  // namespace qs::platform
