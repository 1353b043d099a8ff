// The dictionaries tab: the catalogue split by the target language, each row driving the
// dictionary manager. It keeps no state; the manager's change callback redraws the window.
#include <fmt/format.h>

#include "app/settings/settings_view.h"
#include "app/ui/icons.h"
#include "core/languages.h"
#include "toolkit/widgets/progress.h"

namespace qs::app {

using ui::Align;

ui::Ref settingsButton(ui::Frame& f, std::string_view key, std::string_view text, const Palette& p,
                       bool disabled, bool primary);

std::string dictDesc(int64_t size, const core::DictInfo& info) {
  std::string s = "释义：";
  if (info.Target == "zh")
    s += "中文";
  else if (info.Target == "en")
    s += "英文";
  if (info.Entries > 9999)
    s += fmt::format(" · {:.1f} 万条", double(info.Entries) / 10000.0);
  else if (info.Entries > 0)
    s += fmt::format(" · {} 条", info.Entries);
  if (size > 0) s += " · " + formatSize(size);
  if (!info.License.empty()) s += " · " + info.License;
  return s;
}

void SettingsView::dictRow(ui::Frame& f, const Palette& p, const core::CatalogDict& d) {
  DictsSource& m = a_.dicts();
  const std::string& id = d.Info.ID;
  auto dl = m.download(id);
  auto installed = m.installedInfo(id);
  std::string detail = dl && !dl->err.empty() ? "下载失败：" + dl->err : dictDesc(d.Size, d.Info);
  row(
      f, d.Info.Name, detail,
      [&] {
        f.row({.gap = 8, .items = Align::Center}, [&] {
          if (dl && dl->err.empty()) {
            std::optional<float> value;
            if (dl->total > 0) value = float(double(dl->done) / double(dl->total));
            f.key("dict-progress-" + id);
            ui::ProgressBar(f, value, {.style = {.w = 96}});
            if (value)
              f.text(fmt::format("{}%", dl->done * 100 / dl->total),
                     {.w = 30, .size = 11.5f, .color = p.secondary, .lines = 1});
            if (settingsButton(f, "dict-cancel-" + id, "取消", p, false, false).clicked())
              m.cancelDownload(id);
          } else if (dl) {
            if (settingsButton(f, "dict-retry-" + id, "重试", p, false, false).clicked()) m.startDownload(d);
          } else if (installed && installed->Version != d.Info.Version) {
            if (settingsButton(f, "dict-del-" + id, "删除", p, false, false).clicked()) m.remove(id);
            if (settingsButton(f, "dict-update-" + id, "更新", p, false, true).clicked()) m.startDownload(d);
          } else if (installed) {
            f.key("dict-ok-" + id);
            statusLabel(f, icon(Icon::CircleCheck), "已下载", p.success);
            if (settingsButton(f, "dict-del-" + id, "删除", p, false, false).clicked()) m.remove(id);
          } else {
            if (settingsButton(f, "dict-get-" + id, "下载", p, false, true).clicked()) m.startDownload(d);
          }
        });
      },
      p);
}

void SettingsView::dictionaries(ui::Frame& f, const Palette& p, const core::Settings& s) {
  DictsSource& m = a_.dicts();
  m.refreshCatalog(false);
  const core::Language& lang = core::LookupLang(s.TargetLang);
  auto [into, others] = m.byTarget(lang.Code);
  auto [loading, err] = m.catalogStatus();
  std::string name(lang.Name);
  if (!into.empty() || !others.empty()) {
    if (!into.empty()) {
      std::string foot =
          !err.empty() ? err
                       : "查词时按原文的语言自动选词典：先用释义是" + name + "的，查不到再用其他已下载的。" +
                             "词典保存在本机，不联网也能查；没有词典的语言由语境解释给出意思。";
      std::vector<Content> rows;
      for (const auto& d : into) rows.push_back([&, d] { dictRow(f, p, d); });
      section(f, "释义是" + name + "的词典", foot, rows, p);
    }
    if (!others.empty()) {
      std::vector<Content> rows;
      for (const auto& d : others) rows.push_back([&, d] { dictRow(f, p, d); });
      section(f, "其他词典", "", rows, p);
    }
  } else {
    section(f, "离线词典", "", {[&] {
              f.row({.padX = 12, .padY = 10, .gap = 8, .items = Align::Center}, [&] {
                if (loading) {
                  ui::Spinner(f, 12);
                  f.text("正在获取词典列表…", {.size = 12, .color = p.secondary});
                } else if (err.empty()) {
                  f.text("暂时没有可下载的词典。", {.size = 12, .color = p.secondary});
                } else {
                  f.key("dict-error");
                  f.text(err, {.grow = 1, .size = 12, .color = p.danger});
                  if (settingsButton(f, "dict-retry", "重试", p, false, false).clicked())
                    m.refreshCatalog(true);
                }
              });
            }},
            p);
  }
  // The credits follow the data really offered, each under the licence its header states.
  std::string credits;
  for (const auto* list : {&into, &others})
    for (const auto& d : *list) {
      if (d.Info.License.empty()) continue;
      credits += (credits.empty() ? "" : "；") + d.Info.Name + "：" + d.Info.License;
    }
  if (!credits.empty()) {
    f.key("dict-credits");
    f.text("词典数据来自各自的作者，按其许可使用。" + credits + "。",
           {.padX = 4, .size = 11, .color = p.secondary, .lineHeight = 1.4f});
  }
}

}  // namespace qs::app
