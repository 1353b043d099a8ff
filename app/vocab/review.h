// The review page's grades: label, key and colour of each answer, in the order of the buttons.
// The round itself is VocabView's (review.cpp). UI thread.
#pragma once

#include <vector>

#include "app/ui/style.h"
#include "core/store/vocab_entry.h"

namespace qs::app {

struct GradeButton {
  core::Grade grade;
  const char* label;
  char key;  // pressed without modifiers
  ui::Color color;
};

std::vector<GradeButton> gradeButtons(const Palette& p);

}  // namespace qs::app
