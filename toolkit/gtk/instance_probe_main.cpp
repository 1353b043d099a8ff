// A tiny program for the single-instance test: instance_probe <app id> <log file> [args...].
// The first instance logs "ready"; each later start hands its arguments over, which the first
// logs as "args: ..." before quitting. Handed "--copy TEXT", it puts the text back on the clipboard
// as a saved snapshot first (for the test of a clipboard that outlives the program).
#include <fstream>
#include <string>
#include <vector>

#include "toolkit/gtk/gtk_host.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string log = argv[2];
  auto append = [&](const std::string& line) { std::ofstream(log, std::ios::app) << line << "\n"; };
  qs::ui::GtkHost host(argv[1]);
  std::vector<char*> args{argv[0]};
  for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  return host.run(
      int(args.size() - 1), args.data(), [&] { append("ready"); },
      [&](std::vector<std::string> got) {
        std::string line = "args:";
        for (const auto& a : got) line += " " + a;
        append(line);
        if (got.size() == 2 && got[0] == "--copy") host.restoreClipboard({{{"UTF8_STRING", got[1]}}});
        host.quit();
      });
}
