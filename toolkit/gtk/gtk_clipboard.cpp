// The CLIPBOARD selection through GtkClipboard: plain text, a whole snapshot of every target,
// and the borrowed board of a synthetic copy or paste. Content we put there may be stored by
// a clipboard manager, so it survives our quit where the desktop runs one.
#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_x11.h"

namespace qs::ui {

namespace {

GtkClipboard* board() {
  return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
}

bool skipTarget(const std::string& name) {
  return name == "TARGETS" || name == "MULTIPLE" || name == "TIMESTAMP" || name == "SAVE_TARGETS" ||
         name == "DELETE" || name == "INSERT_PROPERTY" || name == "INSERT_SELECTION";
}

std::string atomName(GdkAtom a) {
  gchar* name = gdk_atom_name(a);
  std::string s = name ? name : "";
  g_free(name);
  return s;
}

}  // namespace

std::string GtkHost::clipboardText() {
  gchar* t = gtk_clipboard_wait_for_text(board());
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void GtkHost::setClipboardText(std::string_view text) {
  gtk_clipboard_set_text(board(), text.data(), gint(text.size()));  // marks it for storing too
}

ClipboardSnapshot GtkHost::snapshotClipboard() {
  ClipboardSnapshot snap;
  GdkAtom* targets = nullptr;
  gint n = 0;
  if (!gtk_clipboard_wait_for_targets(board(), &targets, &n)) return snap;
  for (gint i = 0; i < n; ++i) {
    std::string target = atomName(targets[i]);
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
  if (!ok) {
    delete held;
    return;
  }
  // gtk_clipboard_set_text marks its text for a clipboard manager; content set this way must
  // be marked by hand.
  gtk_clipboard_set_can_store(board(), nullptr, 0);
}

namespace {

using std::chrono::milliseconds;

// How long a plain call waits for the UI thread before giving up.
constexpr milliseconds kUiLimit{1000};

// One answer from the UI thread to a waiting background caller. An answer that comes after
// the caller gave up is dropped.
template <class T>
struct Answer {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  T value{};

  void give(T v) {
    std::lock_guard lock(mu);
    if (done) return;
    value = std::move(v);
    done = true;
    cv.notify_all();
  }
  std::optional<T> wait(milliseconds limit) {
    std::unique_lock lock(mu);
    bool got = cv.wait_for(lock, limit, [&] { return done; });
    done = true;
    if (!got) return std::nullopt;
    return std::move(value);
  }
};

// A snapshot taken one target after the other until the targets, the byte budget or the time
// run out; the caller takes what was gathered when its time is up.
struct SnapJob {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  ClipboardSnapshot snap;
  size_t bytes = 0, maxBytes = 0;
  std::vector<GdkAtom> targets;
  size_t next = 0;
};

void snapNext(const std::shared_ptr<SnapJob>& job) {
  GdkAtom target;
  {
    std::lock_guard lock(job->mu);
    if (job->done) return;
    if (job->next >= job->targets.size()) {
      job->done = true;
      job->cv.notify_all();
      return;
    }
    target = job->targets[job->next++];
  }
  gtk_clipboard_request_contents(
      board(), target,
      +[](GtkClipboard*, GtkSelectionData* sel, gpointer data) {
        std::unique_ptr<std::shared_ptr<SnapJob>> held(static_cast<std::shared_ptr<SnapJob>*>(data));
        SnapJob& j = **held;
        gint len = -1;
        const guchar* bytes = sel ? gtk_selection_data_get_data_with_length(sel, &len) : nullptr;
        {
          std::lock_guard lock(j.mu);
          if (!j.done && bytes && len >= 0 && j.bytes + size_t(len) <= j.maxBytes) {
            j.bytes += size_t(len);
            j.snap.formats.emplace_back(atomName(gtk_selection_data_get_target(sel)),
                                        std::string(reinterpret_cast<const char*>(bytes), size_t(len)));
          }
        }
        snapNext(*held);
      },
      new std::shared_ptr<SnapJob>(job));
}

// Our text on the clipboard, and the counter its fetches go to.
struct Offered {
  std::string text;
  std::atomic<int>* fetches;
  std::atomic<uint64_t>* current;
  uint64_t gen;
};

class GtkSystemClipboard : public SystemClipboard {
 public:
  explicit GtkSystemClipboard(GtkHost& host) : host_(host) {}

  ClipboardSnapshot snapshot(const SnapshotLimits& limits) override {
    if (host_.onUiThread()) return {};
    auto job = std::make_shared<SnapJob>();
    job->maxBytes = limits.maxBytes;
    host_.post([job] {
      gtk_clipboard_request_targets(
          board(),
          +[](GtkClipboard*, GdkAtom* atoms, gint n, gpointer data) {
            std::unique_ptr<std::shared_ptr<SnapJob>> held(static_cast<std::shared_ptr<SnapJob>*>(data));
            {
              std::lock_guard lock((*held)->mu);
              for (gint i = 0; atoms && i < n; ++i)
                if (!skipTarget(atomName(atoms[i]))) (*held)->targets.push_back(atoms[i]);
            }
            snapNext(*held);
          },
          new std::shared_ptr<SnapJob>(job));
    });
    std::unique_lock lock(job->mu);
    job->cv.wait_for(lock, limits.time, [&] { return job->done; });
    job->done = true;  // a late format is left out
    return std::move(job->snap);
  }

  bool offer(std::string_view text) override {
    auto held = std::make_unique<Offered>(Offered{std::string(text), &fetches_, &gen_, 0});
    return onUi<bool>([this, held = std::move(held)]() mutable {
             held->gen = ++gen_;
             fetches_ = 0;
             GtkTargetList* list = gtk_target_list_new(nullptr, 0);
             gtk_target_list_add_text_targets(list, 0);
             gint n = 0;
             GtkTargetEntry* table = gtk_target_table_new_from_list(list, &n);
             Offered* raw = held.release();
             gboolean ok = gtk_clipboard_set_with_data(
                 board(), table, guint(n),
                 +[](GtkClipboard*, GtkSelectionData* sel, guint, gpointer data) {
                   auto* o = static_cast<Offered*>(data);
                   gtk_selection_data_set_text(sel, o->text.data(), gint(o->text.size()));
                   if (o->gen == o->current->load()) ++*o->fetches;
                 },
                 +[](GtkClipboard*, gpointer data) { delete static_cast<Offered*>(data); }, raw);
             gtk_target_table_free(table, n);
             gtk_target_list_unref(list);
             if (!ok) {
               delete raw;
               return false;
             }
             gtk_clipboard_set_can_store(board(), nullptr, 0);
             ours_ = ClipboardOwner();
             return ours_ != 0;
           })
        .value_or(false);
  }

  int fetches() override { return fetches_.load(); }

  bool ownedByOther() override {
    return onUi<bool>([this] {
             unsigned long owner = ClipboardOwner();
             return owner != 0 && owner != ours_;
           })
        .value_or(false);
  }

  std::string text(milliseconds limit) override {
    if (host_.onUiThread()) return {};
    auto answer = std::make_shared<Answer<std::string>>();
    host_.post([answer] {
      gtk_clipboard_request_text(
          board(),
          +[](GtkClipboard*, const gchar* t, gpointer data) {
            std::unique_ptr<std::shared_ptr<Answer<std::string>>> held(
                static_cast<std::shared_ptr<Answer<std::string>>*>(data));
            (*held)->give(t ? t : "");
          },
          new std::shared_ptr<Answer<std::string>>(answer));
    });
    return answer->wait(limit).value_or("");
  }

  void restore(const ClipboardSnapshot& snap) override {
    (void)onUi<bool>([this, snap] {
      ++gen_;
      host_.restoreClipboard(snap);
      ours_ = ClipboardOwner();
      return true;
    });
  }

 private:
  // Runs f on the UI thread and waits for its answer, at most kUiLimit.
  template <class T, class F>
  std::optional<T> onUi(F f) {
    if (host_.onUiThread()) return f();
    auto answer = std::make_shared<Answer<T>>();
    host_.post([answer, f = std::make_shared<F>(std::move(f))] { answer->give((*f)()); });
    return answer->wait(kUiLimit);
  }

  GtkHost& host_;
  std::atomic<int> fetches_{0};
  std::atomic<uint64_t> gen_{0};
  unsigned long ours_ = 0;  // UI thread: the window our last offer or restore owns it with
};

}  // namespace

std::unique_ptr<SystemClipboard> MakeGtkSystemClipboard(GtkHost& host) {
  return std::make_unique<GtkSystemClipboard>(host);
}

}  // namespace qs::ui
