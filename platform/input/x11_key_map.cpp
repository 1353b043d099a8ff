#include "platform/input/x11_key_map.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/store/hotkey.h"

// After our headers: Xlib defines Status, None and friends as macros.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace qs::platform {

void ReadKeyMap(Display* dpy, KeyMap* map) {
  std::vector<KeyInfo> keys;
  std::vector<std::string> names;  // owns the names KeyInfo points at
  int minKc = 8, maxKc = 255;
  XDisplayKeycodes(dpy, &minKc, &maxKc);
  XkbDescPtr desc = XkbAllocKeyboard();
  bool haveNames =
      desc && XkbGetNames(dpy, XkbKeyNamesMask, desc) == Success && desc->names && desc->names->keys;
  names.reserve(maxKc + 1);
  for (int kc = minKc; kc <= maxKc && kc < 256; kc++) {
    std::string name;
    if (haveNames)
      name.assign(desc->names->keys[kc].name, strnlen(desc->names->keys[kc].name, XkbKeyNameLength));
    names.push_back(std::move(name));
  }
  for (int kc = minKc; kc <= maxKc && kc < 256; kc++) {
    KeyInfo k;
    k.Keycode = uint8_t(kc);
    k.KeyName = names[kc - minKc];
    k.Keysym = uint32_t(XkbKeycodeToKeysym(dpy, KeyCode(kc), 0, 0));
    keys.push_back(k);
  }
  if (desc) XkbFreeKeyboard(desc, 0, True);
  map->Build(keys);
}

X11ModifierMasks ReadModifierMasks(Display* dpy) {
  X11ModifierMasks m;
  XModifierKeymap* mm = XGetModifierMapping(dpy);
  if (!mm) return m;
  auto maskOf = [&](KeySym sym, unsigned fallback) {
    KeyCode kc = XKeysymToKeycode(dpy, sym);
    if (!kc) return fallback;
    for (int mod = 0; mod < 8; mod++)
      for (int i = 0; i < mm->max_keypermod; i++)
        if (mm->modifiermap[mod * mm->max_keypermod + i] == kc) return 1u << mod;
    return fallback;
  };
  m.Alt = maskOf(XK_Alt_L, Mod1Mask);
  m.Win = maskOf(XK_Super_L, Mod4Mask);
  m.NumLock = maskOf(XK_Num_Lock, Mod2Mask);
  XFreeModifiermap(mm);
  return m;
}

unsigned XMaskOfBits(const X11ModifierMasks& m, uint8_t bits) {
  unsigned mask = 0;
  if (bits & core::kModCtrl) mask |= ControlMask;
  if (bits & core::kModAlt) mask |= m.Alt;
  if (bits & core::kModShift) mask |= ShiftMask;
  if (bits & core::kModWin) mask |= m.Win;
  return mask;
}

bool VkDownInKeymap(const KeyMap& map, const char keys[32], uint16_t vk) {
  for (uint8_t kc : map.KeycodesOf(vk))
    if (keys[kc / 8] & (1 << (kc % 8))) return true;
  return false;
}

}  // namespace qs::platform
