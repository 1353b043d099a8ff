// A host window: a GtkWindow holding one drawing area that the View paints each frame.
#include <algorithm>
#include <cmath>

#include "toolkit/gtk/gtk_a11y.h"
#include "toolkit/gtk/gtk_host.h"
#include "toolkit/gtk/gtk_x11.h"
#include "toolkit/gtk/menu_gtk.h"
#include "toolkit/paint/shapes.h"

namespace qs::ui {

namespace {

// Maps each cursor to a CSS cursor name for gdk_cursor_new_from_name. Any other value maps to
// "default".
const char* cursorName(Cursor c) {
  switch (c) {
    case Cursor::Pointer:
      return "pointer";
    case Cursor::Text:
      return "text";
    case Cursor::Move:
      return "move";
    case Cursor::ResizeH:
      return "ew-resize";
    case Cursor::ResizeV:
      return "ns-resize";
    case Cursor::Crosshair:
      return "crosshair";
    default:
      return "default";
  }
}

uint32_t modsOf(guint state) {
  uint32_t m = 0;
  if (state & GDK_SHIFT_MASK) m |= kShift;
  if (state & GDK_CONTROL_MASK) m |= kCtrl;
  if (state & GDK_MOD1_MASK) m |= kAlt;
  // Either the Super mask or the Mod4 mask counts as kSuper.
  if (state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) m |= kSuper;
  return m;
}

// Owns the GtkWindow, its drawing area and an input-method context. GTK signals turn into
// InputEvents pushed to the View, and each draw runs View::frame, then paint. The draw also
// schedules the next frame through a tick callback or a timer.
class GtkHostWindow : public Window {
 public:
  GtkHostWindow(GtkHost& host, const WindowSpec& spec, ViewFn fn)
      : Window(std::make_unique<View>(std::move(fn), &host)), host_(host), spec_(spec) {
    // An overlay becomes a popup window, which the window manager does not manage.
    win_ = gtk_window_new(spec.overlay ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
    // Takes a reference of its own, so win_ stays a valid object after a destroy until the
    // destructor releases it.
    g_object_ref_sink(win_);
    area_ = NewAccessibleArea();
    gtk_widget_set_can_focus(area_, TRUE);
    gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK |
                                     GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_FOCUS_CHANGE_MASK);
    gtk_container_add(GTK_CONTAINER(win_), area_);
    g_object_ref(area_);  // outlives a destroy by the user, for the handlers below
    a11y_ = std::make_unique<A11yBridge>(
        area_, *view_, [this] { redraw(); }, [this] { return scale(); });
    gtk_window_set_title(GTK_WINDOW(win_), spec.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(win_), spec.resizable);
    // k turns DIP into GTK units. For example, 200×120 DIP at k = 1.5 gives a default size of
    // 300×180.
    double k = scale();
    gtk_window_set_default_size(GTK_WINDOW(win_), int(std::lround(spec.w * k)), int(std::lround(spec.h * k)));
    // A fixed-size window also pins the area's size request, so it cannot shrink below the spec.
    if (!spec.resizable)
      gtk_widget_set_size_request(area_, int(std::lround(spec.w * k)), int(std::lround(spec.h * k)));
    if (spec.minW > 0 || spec.minH > 0) {
      GdkGeometry g{};
      g.min_width = int(std::lround(spec.minW * k));
      g.min_height = int(std::lround(spec.minH * k));
      gtk_window_set_geometry_hints(GTK_WINDOW(win_), nullptr, &g, GDK_HINT_MIN_SIZE);
    }
    if (spec.centered) gtk_window_set_position(GTK_WINDOW(win_), GTK_WIN_POS_CENTER);
    if (spec.titleBar == TitleBar::Hidden || spec.panel) gtk_window_set_decorated(GTK_WINDOW(win_), FALSE);
    if (spec.panel) {
      gtk_window_set_keep_above(GTK_WINDOW(win_), TRUE);
      gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win_), TRUE);
      gtk_window_set_skip_pager_hint(GTK_WINDOW(win_), TRUE);
      // A panel never takes focus by itself; takeKeyboard grants it on demand.
      gtk_window_set_accept_focus(GTK_WINDOW(win_), FALSE);
      gtk_window_set_focus_on_map(GTK_WINDOW(win_), FALSE);
      gtk_window_set_type_hint(GTK_WINDOW(win_), GDK_WINDOW_TYPE_HINT_UTILITY);
    }
    if (spec.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(win_);
      GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
      // Real transparency needs both an RGBA visual and a compositor. Without them transparent_
      // stays false, and reshape cuts the corners instead.
      if (rgba && gdk_screen_is_composited(screen)) {
        gtk_widget_set_visual(win_, rgba);
        transparent_ = true;
      }
      // The window is app-paintable either way, so GTK leaves its background alone and draw paints
      // it.
      gtk_widget_set_app_paintable(win_, TRUE);
    }
    im_ = gtk_im_multicontext_new();
    // Committed input-method text reaches the view as a Text event.
    g_signal_connect(im_, "commit", Callback(+[](GtkIMContext*, gchar* s, gpointer self) {
                       static_cast<GtkHostWindow*>(self)->input({.type = InputEvent::Type::Text, .text = s});
                     }),
                     this);
    // Preedit text and its cursor position are sent on each change. A null string becomes empty.
    g_signal_connect(im_, "preedit-changed", Callback(+[](GtkIMContext* im, gpointer self) {
                       gchar* str = nullptr;
                       gint cursor = 0;
                       gtk_im_context_get_preedit_string(im, &str, nullptr, &cursor);
                       static_cast<GtkHostWindow*>(self)->input(
                           {.type = InputEvent::Type::Preedit, .text = str ? str : "", .cursor = cursor});
                       g_free(str);
                     }),
                     this);
    connect();
    view_->setMenuOpener([this](Menu m, Rect r) {
      // Frames are built inside the draw handler: pop up once it is done.
      double k = scale();
      pendingMenu_ = std::move(m);
      // The rect is scaled to GTK units, with width and height clamped to at least 1.
      pendingRect_ = {int(std::lround(r.x * k)), int(std::lround(r.y * k)),
                      std::max(1, int(std::lround(r.w * k))), std::max(1, int(std::lround(r.h * k)))};
      // Only one idle is queued at a time. A second request before it runs just replaces
      // pendingMenu_.
      if (!menuIdle_)
        menuIdle_ = g_idle_add(
            +[](gpointer self) -> gboolean {
              static_cast<GtkHostWindow*>(self)->popupPending();
              return G_SOURCE_REMOVE;
            },
            this);
    });
  }

  // Sources and handlers that capture this are removed before destroying. The destroy handler is
  // therefore disconnected, and notifyClosed does not run from the destructor.
  ~GtkHostWindow() override {
    if (tick_) gtk_widget_remove_tick_callback(area_, tick_);
    if (redrawTimer_) g_source_remove(redrawTimer_);
    if (menuIdle_) g_source_remove(menuIdle_);
    if (lastButton_) gdk_event_free(lastButton_);
    a11y_.reset();
    if (win_) {
      CloseMenuOf(win_);
      g_signal_handlers_disconnect_by_data(win_, this);
      g_signal_handlers_disconnect_by_data(area_, this);
      // A window already destroyed by GTK is only unreferenced, not destroyed again.
      if (!closed_) gtk_widget_destroy(win_);
      g_object_unref(area_);
      g_object_unref(win_);
    }
    g_object_unref(im_);
  }

  void show() override {
    gtk_widget_show_all(win_);
    gtk_window_present(GTK_WINDOW(win_));
  }
  void showInactive() override {
    // Turns focus-on-map off just for this show, then restores its previous value.
    bool focusOnMap = gtk_window_get_focus_on_map(GTK_WINDOW(win_));
    gtk_window_set_focus_on_map(GTK_WINDOW(win_), FALSE);
    gtk_widget_show_all(win_);
    gtk_window_set_focus_on_map(GTK_WINDOW(win_), focusOnMap);
  }
  void hide() override {
    // Any grab is released before hiding, so input does not stay with a hidden window.
    grabInput(false);
    gtk_widget_hide(win_);
  }
  bool visible() const override { return !closed_ && gtk_widget_get_visible(win_); }
  // Position and size in GTK units are divided by k. For example, 80,100 at k = 2 gives 40,50 DIP.
  Rect frame() const override {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(GTK_WINDOW(win_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(win_), &w, &h);
    double k = scale();
    return {float(x / k), float(y / k), float(w / k), float(h / k)};
  }
  void setFrame(const Rect& r) override {
    double k = scale();
    int w = int(std::lround(r.w * k)), h = int(std::lround(r.h * k));
    // Clears any centring policy so the explicit move takes effect.
    gtk_window_set_position(GTK_WINDOW(win_), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(win_), int(std::lround(r.x * k)), int(std::lround(r.y * k)));
    if (!spec_.resizable) gtk_widget_set_size_request(area_, w, h);
    gtk_window_resize(GTK_WINDOW(win_), w, h);
  }
  void setOpacity(float o) override { gtk_widget_set_opacity(win_, o); }
  void redraw() override {
    if (!closed_) gtk_widget_queue_draw(area_);
  }
  void takeKeyboard(bool on) override {
    gtk_window_set_accept_focus(GTK_WINDOW(win_), on);
    GdkWindow* gw = gtk_widget_get_window(win_);
    if (on && gtk_widget_get_visible(win_)) {
      // Records the window that held the keyboard, if any, so turning this off can give the focus
      // back.
      if (unsigned long before = FocusedWindow(gw)) lentFrom_ = before;
      gtk_window_present_with_time(GTK_WINDOW(win_), ServerTime(gw));
      gtk_widget_grab_focus(area_);
    } else if (!on && lentFrom_) {
      RestoreFocus(gw, lentFrom_);
      lentFrom_ = 0;
    }
  }
  // The destroy handler sets closed_ and calls notifyClosed before this returns.
  void close() override {
    if (closed_) return;
    closing_ = true;
    gtk_widget_destroy(win_);
  }

  // The wish is recorded even when no grab can be taken yet. For an unmapped window, true is
  // returned and map-event takes the grab later.
  bool grabInput(bool on) override {
    wantGrab_ = on;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(win_));
    if (!on) {
      if (grabbed_) gdk_seat_ungrab(seat);
      grabbed_ = false;
      return false;
    }
    if (grabbed_) return true;
    GdkWindow* gw = gtk_widget_get_window(win_);
    if (!gw || !gdk_window_is_viewable(gw)) return true;  // taken on map
    grabbed_ = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr) ==
               GDK_GRAB_SUCCESS;
    return grabbed_;
  }

  GtkWidget* widget() const { return win_; }

 private:
  double scale() const { return DIPToGtk(host_, win_); }

  // menuIdle_ is cleared first so a new request can queue another idle. Nothing pops up once the
  // window is closed or the area has no GdkWindow.
  void popupPending() {
    menuIdle_ = 0;
    if (!pendingMenu_ || closed_ || !gtk_widget_get_realized(area_)) return;
    Menu m = std::move(*pendingMenu_);
    pendingMenu_.reset();
    // The last button event goes along as the event that triggered the menu.
    PopupMenu(
        win_, gtk_widget_get_window(area_), pendingRect_, std::move(m), [this] { redraw(); }, lastButton_);
  }

  // Where nothing composites, the corners outside the radius are cut from the window so that
  // what lies beneath shows there; a compositor shows the transparent corners by itself.
  void reshape() {
    GdkWindow* gw = gtk_widget_get_window(win_);
    if (!gw || transparent_) return;
    // The mask is recut only when the allocated size changed, since size-allocate can fire without
    // one.
    int w = gtk_widget_get_allocated_width(win_), h = gtk_widget_get_allocated_height(win_);
    if (w == shapedW_ && h == shapedH_) return;
    shapedW_ = w;
    shapedH_ = h;
    // The radius is in DIP and is scaled to GTK units for the region.
    cairo_region_t* region = RoundedRegion(w, h, spec_.radius * scale());
    gdk_window_shape_combine_region(gw, region, 0, 0);
    cairo_region_destroy(region);
  }

  // The event is queued, and the view consumes it during the next frame, which the redraw
  // requests.
  void input(InputEvent e) {
    view_->push(std::move(e));
    redraw();
  }

  void connect() {
    g_signal_connect(area_, "draw", Callback(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                       static_cast<GtkHostWindow*>(self)->draw(cr);
                       // Returning TRUE stops other draw handlers, since this one paints the whole
                       // area.
                       return TRUE;
                     }),
                     this);
    g_signal_connect(area_, "motion-notify-event",
                     Callback(+[](GtkWidget*, GdkEventMotion* e, gpointer self) {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       w->input({.type = InputEvent::Type::Move, .pos = w->dip(e->x, e->y)});
                       return TRUE;
                     }),
                     this);
    g_signal_connect(area_, "leave-notify-event",
                     Callback(+[](GtkWidget*, GdkEventCrossing* e, gpointer self) {
                       // Leaves caused by grabs or ungrabs are ignored; only normal crossings
                       // reach the view.
                       if (e->mode == GDK_CROSSING_NORMAL)
                         static_cast<GtkHostWindow*>(self)->input({.type = InputEvent::Type::Leave});
                       return FALSE;
                     }),
                     this);
    auto button = +[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
      auto* w = static_cast<GtkHostWindow*>(self);
      // Double- and triple-click events are consumed here, so the view only sees single presses
      // and releases.
      if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
      // Buttons other than left, middle and right are passed on unhandled.
      if (e->button != 1 && e->button != 2 && e->button != 3) return FALSE;
      bool down = e->type == GDK_BUTTON_PRESS;
      // Root coordinates and time are kept for gtk_window_begin_move_drag in draw.
      if (down) w->lastPress_ = {e->button, e->x_root, e->y_root, e->time};
      if (w->lastButton_) gdk_event_free(w->lastButton_);
      w->lastButton_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(e));
      w->input({.type = down ? InputEvent::Type::Down : InputEvent::Type::Up,
                .pos = w->dip(e->x, e->y),
                .button = Button(e->button),
                .mods = modsOf(e->state)});
      return TRUE;
    };
    g_signal_connect(area_, "button-press-event", Callback(button), this);
    g_signal_connect(area_, "button-release-event", Callback(button), this);
    g_signal_connect(
        area_, "scroll-event", Callback(+[](GtkWidget*, GdkEventScroll* e, gpointer self) {
          auto* w = static_cast<GtkHostWindow*>(self);
          // A notch moves 48 DIP, so a smooth delta of 0.5 becomes 24.
          constexpr float kStep = 48;  // DIP per wheel notch
          float dx = 0, dy = 0;
          switch (e->direction) {
            case GDK_SCROLL_UP:
              dy = -kStep;
              break;
            case GDK_SCROLL_DOWN:
              dy = kStep;
              break;
            case GDK_SCROLL_LEFT:
              dx = -kStep;
              break;
            case GDK_SCROLL_RIGHT:
              dx = kStep;
              break;
            case GDK_SCROLL_SMOOTH:
              dx = float(e->delta_x) * kStep;
              dy = float(e->delta_y) * kStep;
              break;
          }
          w->input({.type = InputEvent::Type::Wheel, .pos = w->dip(e->x, e->y), .dx = dx, .dy = dy});
          return TRUE;
        }),
        this);
    auto key = +[](GtkWidget*, GdkEventKey* e, gpointer self) -> gboolean {
      auto* w = static_cast<GtkHostWindow*>(self);
      bool down = e->type == GDK_KEY_PRESS;
      // Only a focused text input composes: elsewhere every key is a key (shortcuts, hotkeys).
      if (w->imActive_ && gtk_im_context_filter_keypress(w->im_, e)) return TRUE;
      w->input({.type = down ? InputEvent::Type::KeyDown : InputEvent::Type::KeyUp,
                .key = gdk_keyval_to_lower(e->keyval),
                .mods = modsOf(e->state)});
      return TRUE;
    };
    // Connected on the window rather than the area, so keys arrive wherever focus sits inside it.
    g_signal_connect(win_, "key-press-event", Callback(key), this);
    g_signal_connect(win_, "key-release-event", Callback(key), this);
    g_signal_connect(win_, "focus-in-event", Callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       gtk_im_context_focus_in(w->im_);
                       w->input({.type = InputEvent::Type::FocusIn});
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win_, "focus-out-event", Callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       gtk_im_context_focus_out(w->im_);
                       w->input({.type = InputEvent::Type::FocusOut});
                       return FALSE;
                     }),
                     this);
    // Only rounded windows need a shape. It is cut on realize and rechecked on each allocation.
    if (spec_.radius > 0) {
      auto reshape =
          +[](GtkWidget*, gpointer, gpointer self) { static_cast<GtkHostWindow*>(self)->reshape(); };
      g_signal_connect(win_, "size-allocate", Callback(reshape), this);
      g_signal_connect_swapped(win_, "realize",
                               Callback(+[](gpointer self) { static_cast<GtkHostWindow*>(self)->reshape(); }),
                               this);
    }
    g_signal_connect(area_, "realize", Callback(+[](GtkWidget* a, gpointer self) {
                       // The input method positions its candidates relative to the area's
                       // GdkWindow, so that window is set once it exists.
                       gtk_im_context_set_client_window(static_cast<GtkHostWindow*>(self)->im_,
                                                        gtk_widget_get_window(a));
                     }),
                     this);
    gtk_widget_set_has_tooltip(area_, TRUE);
    g_signal_connect(
        area_, "query-tooltip",
        Callback(+[](GtkWidget*, gint, gint, gboolean, GtkTooltip* tip, gpointer self) -> gboolean {
          auto* w = static_cast<GtkHostWindow*>(self);
          const std::string& text = w->view_->tooltip();
          // Returning FALSE shows no tooltip.
          if (text.empty()) return FALSE;
          gtk_tooltip_set_text(tip, text.c_str());
          Rect r = w->view_->tooltipRect();
          double k = w->scale();
          // The view's tooltip rect, scaled and truncated to GTK units, limits where the tooltip
          // stays valid.
          GdkRectangle area{int(r.x * k), int(r.y * k), int(r.w * k), int(r.h * k)};
          gtk_tooltip_set_tip_area(tip, &area);
          return TRUE;
        }),
        this);
    g_signal_connect(win_, "map-event", Callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       // A grab that was asked for before the window was viewable is taken now.
                       if (w->wantGrab_ && !w->grabbed_) w->grabInput(true);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win_, "grab-broken-event",
                     Callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       // Once a grab is lost, grabbed_ is cleared, so a later grabInput(true)
                       // tries again.
                       static_cast<GtkHostWindow*>(self)->grabbed_ = false;
                       return FALSE;
                     }),
                     this);
    g_signal_connect(win_, "delete-event", Callback(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       // While the host quits, windows close without asking.
                       if (w->host_.quitting() || w->askClose()) {
                         w->closing_ = true;
                         return FALSE;  // let GTK destroy it
                       }
                       // TRUE keeps the window open.
                       return TRUE;
                     }),
                     this);
    g_signal_connect(win_, "destroy", Callback(+[](GtkWidget*, gpointer self) {
                       auto* w = static_cast<GtkHostWindow*>(self);
                       // closed_ makes notifyClosed run only once.
                       if (w->closed_) return;
                       w->closed_ = true;
                       w->notifyClosed();
                     }),
                     this);
  }

  Point dip(double x, double y) const {
    double k = scale();
    return {float(x / k), float(y / k)};
  }

  // The view lays out a frame at the area's size in DIP, then paints on a context scaled by k. The
  // input method, window drag, cursor and tooltip follow what that frame left. The step ends by
  // scheduling the next redraw.
  void draw(cairo_t* cr) {
    double k = scale();
    int w = gtk_widget_get_allocated_width(area_), h = gtk_widget_get_allocated_height(area_);
    Size size{float(w / k), float(h / k)};
    Theme theme = host_.theme();
    double now = host_.nowMs();
    FrameResult r = view_->frame(now, size, theme);
    a11y_->frameDone();
    cairo_save(cr);
    // SOURCE replaces pixels, alpha included, so a transparent window is truly cleared.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    if (transparent_)
      cairo_set_source_rgba(cr, 0, 0, 0, 0);
    else if (theme.dark)
      cairo_set_source_rgb(cr, 0x1e / 255.0, 0x1e / 255.0, 0x20 / 255.0);
    else
      cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_scale(cr, k, k);
    bool more = view_->paint(cr);
    cairo_restore(cr);

    updateInputMethod(k);
    // A move drag starts only when the view asks for one and the last press was the left button.
    if (view_->takeDragWindow() && lastPress_.button == 1) {
      gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, int(lastPress_.x), int(lastPress_.y), lastPress_.time);
      view_->push({.type = InputEvent::Type::FocusOut});  // the move takes the release
    }
    Cursor c = view_->cursor();
    // The cursor is set only when it changes, not on every frame.
    if (c != cursor_) {
      cursor_ = c;
      GdkWindow* gw = gtk_widget_get_window(area_);
      GdkCursor* cur = gdk_cursor_new_from_name(gtk_widget_get_display(area_), cursorName(c));
      if (gw) gdk_window_set_cursor(gw, cur);
      if (cur) g_object_unref(cur);
    }
    // GTK is made to query the tooltip again whenever the view's tooltip text changes.
    if (view_->tooltip() != tooltip_) {
      tooltip_ = view_->tooltip();
      gtk_widget_trigger_tooltip_query(area_);
    }
    // The tick callback reads wantFrames_ and removes itself once no more frames are wanted.
    wantFrames_ = r.again || more;
    // At most one tick callback is installed.
    if (wantFrames_ && !tick_) {
      tick_ = gtk_widget_add_tick_callback(
          area_,
          +[](GtkWidget* a, GdkFrameClock*, gpointer self) -> gboolean {
            auto* w = static_cast<GtkHostWindow*>(self);
            if (!w->wantFrames_) {
              w->tick_ = 0;
              return G_SOURCE_REMOVE;
            }
            gtk_widget_queue_draw(a);
            return G_SOURCE_CONTINUE;
          },
          this, nullptr);
    }
    // Each frame drops the previous timer, and only the latest frame's redrawAtMs counts.
    if (redrawTimer_) {
      g_source_remove(redrawTimer_);
      redrawTimer_ = 0;
    }
    if (r.redrawAtMs >= 0) {
      // For example, redrawAtMs = now + 250 gives a 250 ms timer, and a time already past gives 0
      // ms.
      redrawTimer_ = g_timeout_add(
          guint(std::max(0.0, r.redrawAtMs - now)),
          +[](gpointer self) -> gboolean {
            auto* w = static_cast<GtkHostWindow*>(self);
            w->redrawTimer_ = 0;
            w->redraw();
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  // Follows the focused text input: candidates at its caret, composing reset when it goes.
  void updateInputMethod(double k) {
    const auto& caret = view_->textCaret();
    // The composition is reset once, when the text input loses focus, and not on every later
    // frame.
    if (!caret) {
      if (imActive_) gtk_im_context_reset(im_);
      imActive_ = false;
      return;
    }
    imActive_ = true;
    GdkRectangle r{int(std::lround(caret->x * k)), int(std::lround(caret->y * k)),
                   std::max(1, int(caret->w * k)), int(std::lround(caret->h * k))};
    gtk_im_context_set_cursor_location(im_, &r);
  }

  // Button, root position and time of the last press, used to start a window move.
  struct Press {
    guint button = 0;
    double x = 0, y = 0;
    guint32 time = 0;
  };

  GtkHost& host_;
  WindowSpec spec_;
  GtkWidget* win_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkIMContext* im_ = nullptr;
  bool transparent_ = false;
  int shapedW_ = -1, shapedH_ = -1;  // the size the shape mask was cut for
  bool imActive_ = false;            // a text input has the focus
  bool closed_ = false, closing_ = false;
  bool wantGrab_ = false, grabbed_ = false;  // grabInput: asked for, and held
  // The window that had the keyboard before this panel took it.
  unsigned long lentFrom_ = 0;
  bool wantFrames_ = false;
  guint tick_ = 0, redrawTimer_ = 0;
  std::unique_ptr<A11yBridge> a11y_;
  Press lastPress_;
  GdkEvent* lastButton_ = nullptr;  // what opens an element menu
  std::optional<Menu> pendingMenu_;
  GdkRectangle pendingRect_{};
  guint menuIdle_ = 0;
  Cursor cursor_ = Cursor::Default;
  std::string tooltip_;
};

}  // namespace

// The DPI is refreshed first, so the new window's scale matches the current displays.
std::unique_ptr<Window> GtkHost::createWindow(const WindowSpec& spec, ViewFn view) {
  refreshDPI();
  return std::make_unique<GtkHostWindow>(*this, spec, std::move(view));
}

// Gives the GtkWindow behind a host window, or null for any other Window.
GtkWidget* NativeWidget(Window& w) {
  auto* g = dynamic_cast<GtkHostWindow*>(&w);
  return g ? g->widget() : nullptr;
}

}  // namespace qs::ui
