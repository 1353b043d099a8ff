// Lines as a desktop shows them, one line to an image: menus, labels and sentences at 9-16 px,
// bold, italic and bold italic; grey on white, dark themes and selection colours; code and URLs
// in monospace; Chinese and mixed Chinese and English. Each line carries the categories it
// counts in, so that the benchmark and the test report per category. Scored strictly: the
// accuracy set's excused confusions ("l" for "I", "|" for "l") count as errors here.
#pragma once

#include <string>
#include <vector>

#include "ppocr/testdata/accuracy_set.h"

namespace qs::ppocr::testing {

inline const char* const kDesktopLines[] = {
    "Figure 2 shows the mean response time of each server.",
    "Shortcuts can be changed in Preferences.",
    "The update will finish in 5 minutes.",
    "Save changes to the document before closing?",
    "Show hidden files and folders",
    "Recent files will appear here",
    "Check for updates automatically",
    "Battery level is low, plug in the charger.",
    "Download complete: 3 files, 12.4 MB",
    "Your password must be at least 8 characters.",
    "Select a language for the user interface",
    "Drag and drop images onto this window",
    "Print the current page in landscape mode",
    "Remember my choice for this type of file",
    "The server did not respond in time.",
    "Move the selected messages to the archive",
    "Restart the computer to apply the settings.",
    "Keyboard shortcuts are listed in the Help menu.",
    "Open With Other Application",
    "Sort by name, size or date modified",
};

inline const char* const kDesktopCode[] = {
    "curl -fsSL https://example.com/install.sh | sh",
    "https://docs.example.org/v2/api/index.html",
    "for (int i = 0; i < 10; ++i) {",
    "grep -rn TODO src/ | wc -l",
    "ssh -p 2022 admin@10.0.0.1",
    "const char* path = argv[1];",
    "sudo apt-get install -y libgtk-3-dev",
    "docker run --rm -it debian:12 bash",
    "http://localhost:8080/api/v1/users?id=10",
    "git log --oneline -n 10 | head -3",
    "if (buf[0] == 'O' || len < 1) return;",
    "ls -l /dev/null 2>&1 | tee Log.txt",
    "return list[i] - Offset(0x10);",
    "www.example.com/Downloads/OpenOffice.zip",
};

inline const char* const kDesktopChinese[] = {
    "我们今天去图书馆看书。",
    "点击 Settings 打开设置，然后选择 General。",
    "使用 Ctrl+C 复制，Ctrl+V 粘贴。",
    "文件已保存到 Documents 文件夹。",
    "请输入用户名和密码，然后点击登录。",
    "网络连接已断开，请检查设置。",
    "共 12 个文件，大小 3.5 MB。",
    "这个版本修复了 5 个问题。",
    "打开终端，运行 sudo apt update 命令。",
    "最近使用的文件会显示在这里。",
};

struct DesktopLine {
  Style St;
  std::string Text;
  std::vector<std::string> Categories;
};

// Text on background: black, grey on white, two dark themes, two selections.
struct DesktopColours {
  const char* Name;
  uint32_t Fg, Bg;
};
inline const DesktopColours kDesktopColours[] = {
    {"black on white", 0x1a1a1a, 0xffffff}, {"grey on white", 0x767676, 0xffffff},
    {"dark theme", 0xdedede, 0x242424},     {"selection", 0xffffff, 0x3584e4},
    {"grey on white", 0x8a8a8a, 0xfafafa},  {"dark theme", 0x9aa0a6, 0x202124},
    {"selection", 0x1a1a1a, 0xb5d5ff},
};

inline std::vector<DesktopLine> DesktopSet() {
  std::vector<DesktopLine> set;
  const char* const sans[] = {"DejaVu Sans", "Cantarell",    "Liberation Sans",
                              "Open Sans",   "DejaVu Serif", "Liberation Serif"};
  const char* const mono[] = {"DejaVu Sans Mono", "Liberation Mono", "JetBrains Mono"};
  const char* const cjk[] = {"Noto Sans CJK SC", "WenQuanYi Micro Hei", "Cantarell", "DejaVu Sans"};
  const char* const styles[] = {"", " Bold", " Italic", " Bold Italic"};
  const char* const styleNames[] = {"regular", "bold", "italic", "bold italic"};
  size_t cell = 0;
  auto add = [&](const char* face, int styleIndex, int size, const std::string& text, const char* kind) {
    const auto& c = kDesktopColours[cell++ % std::size(kDesktopColours)];
    DesktopLine l;
    l.St = {std::string(face) + styles[styleIndex], size, false, cell % 3 == 0, c.Fg, c.Bg};
    l.Text = text;
    l.Categories = {kind,
                    size <= 10   ? std::to_string(size) + " px"
                    : size <= 12 ? "11-12 px"
                                 : "13-16 px",
                    styleNames[styleIndex], c.Name};
    set.push_back(std::move(l));
  };
  for (size_t i = 0; i < std::size(kDesktopLines); ++i) {
    for (int size = 9; size <= 16; ++size) {
      const size_t k = i * 8 + static_cast<size_t>(size);
      add(sans[k % std::size(sans)], static_cast<int>((k / 3) % 4), size, kDesktopLines[i], "sentences");
    }
  }
  for (size_t i = 0; i < std::size(kDesktopCode); ++i) {
    for (int size = 9; size <= 16; ++size) {
      const size_t k = i * 8 + static_cast<size_t>(size);
      add(mono[k % std::size(mono)], static_cast<int>(k % 5 == 0), size, kDesktopCode[i], "code and URLs");
    }
  }
  for (size_t i = 0; i < std::size(kDesktopChinese); ++i) {
    for (int size = 10; size <= 16; size += 1) {
      const size_t k = i * 7 + static_cast<size_t>(size);
      add(cjk[k % std::size(cjk)], static_cast<int>(k % 4 == 0), size, kDesktopChinese[i],
          "Chinese and mixed");
    }
  }
  return set;
}

// The categories in the order they are reported.
inline const char* const kDesktopCategories[] = {
    "9 px",       "10 px",     "11-12 px",    "13-16 px",       "regular",
    "bold",       "italic",    "bold italic", "black on white", "grey on white",
    "dark theme", "selection", "sentences",   "code and URLs",  "Chinese and mixed",
};

// A tally per category and one over all lines.
struct DesktopTallies {
  std::vector<std::pair<std::string, Tally>> ByCategory;
  Tally All;
  DesktopTallies() {
    for (const char* c : kDesktopCategories) ByCategory.push_back({c, Tally{}});
  }
  Tally& Of(const std::string& name) {
    for (auto& [n, t] : ByCategory)
      if (n == name) return t;
    ByCategory.push_back({name, Tally{}});
    return ByCategory.back().second;
  }
};

// Scores one line's reading (read lines joined left to right) into every category it counts in.
inline void ScoreDesktopLine(const DesktopLine& d, const Rendered& r, const std::vector<Line>& lines,
                             DesktopTallies* t) {
  ScoreBlock(r, d.St, lines, &t->All, false);
  for (const auto& c : d.Categories) ScoreBlock(r, d.St, lines, &t->Of(c), false);
}

}  // namespace qs::ppocr::testing
