// What one trigger read at the pointer, as every layer passes it around. Plain value.
#pragma once

#include <string>

#include "core/base/rect.h"

namespace qs::core {

struct Capture {
  std::string Token;
  std::string Line;
  std::string PrevLine;
  std::string NextLine;
  std::string Sentence;
  std::string Paragraph;
  bool Clipped = false;
  std::string Method;   // "UIA" or "OCR"
  std::string AppName;  // program of the window the text was read from; may be empty
  std::string Lang;
  Rect WordRect;  // empty when unknown
  bool operator==(const Capture&) const = default;
};

}  // namespace qs::core
