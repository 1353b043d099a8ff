// The CLIPBOARD selection through GtkClipboard: plain text, and a whole snapshot of every
// target for a synthetic copy that must leave the user's clipboard as it was.
#include <gtk/gtk.h>

#include "toolkit/gtk/gtk_host.h"

namespace qs::ui {

namespace {

GtkClipboard* board() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

bool skipTarget(const std::string& name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_PROPERTY" || name == "INSERT_SELECTION";
}

}  // namespace

std::string GtkHost::clipboardText() {
  gchar* t = gtk_clipboard_wait_for_text(board());
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void GtkHost::setClipboardText(std::string_view text) {
  gtk_clipboard_set_text(board(), text.data(), gint(text.size()));
}

ClipboardSnapshot GtkHost::snapshotClipboard() {
  ClipboardSnapshot snap;
  GdkAtom* targets = nullptr;
  gint n = 0;
  if (!gtk_clipboard_wait_for_targets(board(), &targets, &n)) return snap;
  for (gint i = 0; i < n; ++i) {
    gchar* name = gdk_atom_name(targets[i]);
    std::string target = name ? name : "";
    g_free(name);
    if (target.empty() || skipTarget(target)) continue;
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(board(), targets[i]);
    if (!data) continue;
    gint len = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &len);
    if (bytes && len >= 0)
      snap.formats.emplace_back(target, std::string(reinterpret_cast<const char*>(bytes), size_t(len)));
    gtk_selection_data_free(data);
  }
  g_free(targets);
  return snap;
}

void GtkHost::restoreClipboard(const ClipboardSnapshot& snap) {
  if (snap.empty()) {
    gtk_clipboard_clear(board());
    return;
  }
  auto* held = new ClipboardSnapshot(snap);
  std::vector<GtkTargetEntry> entries;
  for (size_t i = 0; i < held->formats.size(); ++i)
    entries.push_back({const_cast<gchar*>(held->formats[i].first.c_str()), 0, guint(i)});
  gboolean ok = gtk_clipboard_set_with_data(
      board(), entries.data(), guint(entries.size()),
      +[](GtkClipboard*, GtkSelectionData* sel, guint info, gpointer data) {
        auto* s = static_cast<ClipboardSnapshot*>(data);
        if (info >= s->formats.size()) return;
        const auto& [target, bytes] = s->formats[info];
        gtk_selection_data_set(sel, gdk_atom_intern(target.c_str(), FALSE), 8,
                               reinterpret_cast<const guchar*>(bytes.data()), gint(bytes.size()));
      },
      +[](GtkClipboard*, gpointer data) { delete static_cast<ClipboardSnapshot*>(data); }, held);
  if (!ok) delete held;
}

}  // namespace qs::ui
