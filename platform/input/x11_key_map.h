// Reads the key map and the modifier masks from an X server. Call again after MappingNotify.
#pragma once

#include "platform/input/key_map.h"

using Display = struct _XDisplay;

namespace qs::platform {

struct X11ModifierMasks {
  // Usual values (Mod1, Mod4, Mod2) until read from the server.
  unsigned Alt = 1u << 3;      // the mask holding Alt_L
  unsigned Win = 1u << 6;      // the mask holding Super_L
  unsigned NumLock = 1u << 4;  // the mask holding Num_Lock
};

void ReadKeyMap(Display* dpy, KeyMap* map);
X11ModifierMasks ReadModifierMasks(Display* dpy);
// The X modifier mask of hotkey modifier bits.
unsigned XMaskOfBits(const X11ModifierMasks& m, uint8_t bits);
// Whether the virtual key is down in an XQueryKeymap answer.
bool VkDownInKeymap(const KeyMap& map, const char keys[32], uint16_t vk);

}  // namespace qs::platform
