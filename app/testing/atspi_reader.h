// Reads the real program's windows as a screen reader does: through the accessibility bus with
// libatspi, from the test's own process, with nothing cached between reads. One test thread.
#pragma once

#include <atspi/atspi.h>

#include <string>
#include <vector>

namespace qs::app::testing {

// One accessible object as a screen reader sees it.
struct Seen {
  std::string name, role;
  bool selected = false, checked = false, focused = false, showing = false;
  AtspiAccessible* obj = nullptr;  // held by the reader until its next read
};

class AccessibleReader {
 public:
  AccessibleReader();
  ~AccessibleReader();
  AccessibleReader(const AccessibleReader&) = delete;
  AccessibleReader& operator=(const AccessibleReader&) = delete;

  // Every object under the window with this title, in tree order, read afresh; with every
  // window of that program (its open menus too) when everything is asked for.
  std::vector<Seen> read(const std::string& title, bool everything = false);
  // The first of the role ("page tab") and name, or null.
  static const Seen* find(const std::vector<Seen>& all, const std::string& role, const std::string& name);
  // Runs the object's first action ("click", "toggle").
  static bool act(const Seen& s);

 private:
  void walk(AtspiAccessible* a, std::vector<Seen>& out);
  void release();
  std::vector<AtspiAccessible*> held_;
};

// One line per object: role, name and the states that are set.
std::string Dump(const std::vector<Seen>& all);

}  // namespace qs::app::testing
