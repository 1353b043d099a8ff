// Recognised German spelt as the installed German dictionaries know it, before the lookup, the
// popup, the explanation or a translation sees it: the recognition models read no ö, Ö, Ä or ß
// and read ü, ä as u, a. Text read from the accessibility tree is never touched. Any thread.
#pragma once

#include <functional>
#include <vector>

#include "app/shell/dict_manager.h"
#include "core/dict/german_spelling.h"
#include "platform/capture/ocr_capture.h"
#include "platform/text/region_blocks.h"

namespace qs::app {

// A word is a headword of some installed German dictionary (dicts may give null: none yet), or a
// German word form that forms knows (the inflections a dictionary keys no entry for: "wurde").
core::HeadwordCheck GermanHeadwords(std::function<const Dictionaries*()> dicts,
                                    core::HeadwordCheck forms = {});

// A recognised capture, and the capture its refinement gives, spelt back where German.
core::Result<platform::OCRCaptureResult> SpellGerman(core::Result<platform::OCRCaptureResult> r,
                                                     const core::HeadwordCheck& isHeadword);
// Each block of a recognised region spelt back where its text reads as German.
core::Result<std::vector<platform::Block>> SpellGerman(core::Result<std::vector<platform::Block>> blocks,
                                                       const core::HeadwordCheck& isHeadword);

}  // namespace qs::app
