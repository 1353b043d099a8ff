/*
 * Decides which words read as German and spells recognised text back with that check.
 * GermanHeadwords calls dicts on every check, so a dictionary installed later takes effect at
 * once. SpellGerman rewrites a capture's own text straight away and wraps its sentence and
 * refinement steps, so each step they hand on is spelt back when it runs.
 */
#include "app/shell/german_reading.h"

#include <utility>

namespace qs::app {

core::HeadwordCheck GermanHeadwords(std::function<const Dictionaries*()> dicts, core::HeadwordCheck forms) {
  return [dicts = std::move(dicts), forms = std::move(forms)](std::string_view word) {
    const Dictionaries* d = dicts();
    // Any target but German itself reaches every dictionary from German.
    const core::DictResult r = d ? d->lookup("de", "en", word) : core::DictResult{};
    // A hit counts only if SpeltAsHeadword accepts its main entry's word. Otherwise forms decides,
    // and an empty forms gives false.
    if (r.Main && core::SpeltAsHeadword(r.Main->Word, word)) return true;
    return forms && forms(word);
  };
}

namespace {

// A refinement step whose capture, and every step after it, comes out spelt back.
platform::Refine SpellSteps(platform::Refine step, const core::HeadwordCheck& isHeadword) {
  // An empty step stays empty, so callers can still test whether there is a step at all.
  if (!step) return step;
  return [inner = std::move(step), isHeadword] {
    platform::Refined more = inner();
    more.C = core::RestoreGermanCapture(std::move(more.C), isHeadword);
    more.More = SpellSteps(std::move(more.More), isHeadword);
    return more;
  };
}

}  // namespace

core::Result<platform::OCRCaptureResult> SpellGerman(core::Result<platform::OCRCaptureResult> r,
                                                     const core::HeadwordCheck& isHeadword) {
  if (!r) return r;
  r->C = core::RestoreGermanCapture(std::move(r->C), isHeadword);
  r->Sentence = SpellSteps(std::move(r->Sentence), isHeadword);
  r->Refinement = SpellSteps(std::move(r->Refinement), isHeadword);
  return r;
}

core::Result<std::vector<platform::Block>> SpellGerman(core::Result<std::vector<platform::Block>> blocks,
                                                       const core::HeadwordCheck& isHeadword) {
  if (!blocks) return blocks;
  for (auto& b : *blocks) b.Text = core::RestoreGermanText(b.Text, isHeadword);
  return blocks;
}

}  // namespace qs::app
