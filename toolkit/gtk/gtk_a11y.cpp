/*
 * Exposes the toolkit's View to ATK as a tree of accessible objects under a custom drawing-area
 * widget. A11yBridge::Impl::build flattens view.elements() into Nodes: elements without a shown
 * role fold into their nearest shown ancestor, and text inside a control names that control. The
 * area's accessible class and the QsNode class answer each ATK query by looking their node up by
 * Id, so answers follow the latest build. Nothing is built until a client first asks for the
 * area's children through A11yAccess::start. From then on, frameDone calls sync, which rebuilds,
 * marks vanished objects defunct, and emits children-changed and state notifications by diffing
 * against the previous build.
 */
#include "toolkit/gtk/gtk_a11y.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/text/text.h"

namespace qs::ui {

// A snapshot of one accessible object taken in build(); parent and kids are indices into
// Impl::nodes and are valid only until the next build.
struct A11yBridge::Node {
  Id id = 0;
  Role role = Role::Label;
  std::string name, description, text;
  Rect rect;
  bool showing = false, enabled = true, focusable = false, focused = false;
  bool selected = false;
  // Empty when the element is not checkable; nodeStates adds CHECKABLE only when it holds a value.
  std::optional<bool> checked;
  int parent = -1;  // node index, -1 for the area itself
  std::vector<int> kids;
};

}  // namespace qs::ui

using qs::ui::A11yBridge;

extern "C" {

struct QsArea {
  GtkDrawingArea parent;
};
struct QsAreaClass {
  GtkDrawingAreaClass parentClass;
};
struct QsAreaAccessible {
  GtkWidgetAccessible parent;
};
struct QsAreaAccessibleClass {
  GtkWidgetAccessibleClass parentClass;
};
struct QsNode {
  AtkObject parent;
  // Set to null when the bridge drops the object, after which the callbacks that look up a node
  // find none.
  A11yBridge::Impl* impl;
  // The element Id, looked up in byId on every call instead of keeping a node pointer, because
  // nodes are rebuilt.
  qs::ui::Id id;
};
struct QsNodeClass {
  AtkObjectClass parentClass;
};

GType qs_area_accessible_get_type(void);
GType qs_node_get_type(void);

}  // extern "C"

namespace qs::ui {

struct A11yBridge::Impl {
  A11yBridge& self;
  GtkWidget* area;
  View& view;
  std::function<void()> redraw;
  std::function<double()> scale;
  std::vector<Node> nodes;
  // Indices of the nodes that sit directly under the area.
  std::vector<int> top;
  std::unordered_map<Id, int> byId;
  // The ATK objects handed out so far, one per Id; each survives rebuilds for as long as its Id
  // does.
  std::unordered_map<Id, QsNode*> objs;

  const Node* node(Id id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &nodes[size_t(it->second)];
  }
  AtkObject* areaObject() const { return gtk_widget_get_accessible(area); }

  // The object of a node, made when first asked for; the map holds one reference.
  AtkObject* object(int n) {
    const Node& nd = nodes[size_t(n)];
    auto it = objs.find(nd.id);
    if (it != objs.end()) return ATK_OBJECT(it->second);
    auto* o = static_cast<QsNode*>(g_object_new(qs_node_get_type(), nullptr));
    o->impl = this;
    o->id = nd.id;
    atk_object_initialize(ATK_OBJECT(o), nullptr);
    // The map holds the reference from g_object_new; ref_child callers add their own reference
    // before returning the object.
    objs[nd.id] = o;
    return ATK_OBJECT(o);
  }
  // A negative parent means the node sits directly under the area.
  AtkObject* parentOf(const Node& nd) { return nd.parent < 0 ? areaObject() : object(nd.parent); }
  const std::vector<int>& kidsOf(const Node* nd) const { return nd ? nd->kids : top; }

  // Pixels on the screen (or in the window) of a rectangle in window DIP.
  void extents(const Rect& r, AtkCoordType type, gint* x, gint* y, gint* w, gint* h) const {
    // Example: at scale 2, a rect x of 10 becomes 20 pixels past the area's origin within its
    // toplevel, plus the toplevel's screen origin for ATK_XY_SCREEN.
    double k = scale();
    int ox = 0, oy = 0;
    GtkWidget* toplevel = gtk_widget_get_toplevel(area);
    gtk_widget_translate_coordinates(area, toplevel, 0, 0, &ox, &oy);
    if (type == ATK_XY_SCREEN) {
      GdkWindow* gw = gtk_widget_get_window(toplevel);
      int rx = 0, ry = 0;
      // Without a window, the screen origin stays at 0, 0.
      if (gw) gdk_window_get_origin(gw, &rx, &ry);
      ox += rx;
      oy += ry;
    }
    if (x) *x = ox + int(std::lround(r.x * k));
    if (y) *y = oy + int(std::lround(r.y * k));
    if (w) *w = int(std::lround(r.w * k));
    if (h) *h = int(std::lround(r.h * k));
  }

  void activate(Id id) {
    view.activate(id);
    // The redraw lets the view show the change; the accessible tree catches up when sync next
    // runs.
    redraw();
  }
  void focus(Id id) {
    view.setFocus(id);
    redraw();
  }

  void build();
  void sync();
};

namespace {

// Roles that offer the click action; a node with one of these roles also absorbs the elements
// inside it.
bool activatable(Role r) {
  switch (r) {
    case Role::PushButton:
    case Role::ToggleButton:
    case Role::CheckBox:
    case Role::Tab:
    case Role::Menu:
    case Role::MenuItem:
    case Role::ListItem:
      return true;
    default:
      return false;
  }
}

// The role an element shows, or None when it joins its ancestor instead.
Role shownRole(const Element& e) {
  // An explicit role wins. With Auto, only buttons, non-empty text, and labelled icons or images
  // show up; everything else joins its ancestor.
  if (e.role != Role::Auto) return e.role;
  if (e.kind == Kind::Button) return Role::PushButton;
  if ((e.kind == Kind::Text || e.kind == Kind::Rich) && !ElementText(e).empty()) return Role::Label;
  if ((e.kind == Kind::Icon || e.kind == Kind::Image) && !e.label.empty()) return Role::Label;
  return Role::None;
}

// Joins non-empty pieces with single spaces: "Save" followed by "file" gives "Save file".
void appendText(std::string& to, const std::string& s) {
  if (s.empty()) return;
  if (!to.empty()) to += ' ';
  to += s;
}

AtkRole atkRole(Role r) {
  switch (r) {
    case Role::PushButton:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::ToggleButton:
      return ATK_ROLE_TOGGLE_BUTTON;
    case Role::CheckBox:
      return ATK_ROLE_CHECK_BOX;
    case Role::TabList:
      return ATK_ROLE_PAGE_TAB_LIST;
    case Role::Tab:
      return ATK_ROLE_PAGE_TAB;
    case Role::Menu:
      return ATK_ROLE_COMBO_BOX;
    case Role::MenuItem:
      return ATK_ROLE_MENU_ITEM;
    case Role::List:
      return ATK_ROLE_LIST;
    case Role::ListItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::Entry:
      return ATK_ROLE_ENTRY;
    case Role::PasswordEntry:
      return ATK_ROLE_PASSWORD_TEXT;
    case Role::Heading:
      return ATK_ROLE_HEADING;
    case Role::ProgressBar:
      return ATK_ROLE_PROGRESS_BAR;
    case Role::Panel:
      return ATK_ROLE_PANEL;
    default:
      // Every other role, including Label, is reported as a label.
      return ATK_ROLE_LABEL;
  }
}

}  // namespace

// Elements are visited in order, and each child reads its parent's nodeOf entry, so every parent
// index must come before its child.
void A11yBridge::Impl::build() {
  const auto& els = view.elements();
  nodes.clear();
  top.clear();
  byId.clear();
  // Per element: the node it shows as, or the node whose name it joins (-1: the area).
  std::vector<int> nodeOf(els.size(), -1);
  std::vector<char> absorbed(els.size(), 0);  // inside a control: its text names the control
  const Id focus = view.focusedId();
  for (size_t i = 0; i < els.size(); ++i) {
    const Element& e = els[i];
    // up is the node the parent shows as or joins, so a chain of role-less elements attaches to
    // the nearest shown ancestor.
    int up = e.parent >= 0 ? nodeOf[size_t(e.parent)] : -1;
    bool inControl = e.parent >= 0 && absorbed[size_t(e.parent)];
    Role role = shownRole(e);
    // Inside a control, every element is absorbed even if it has its own role, so a button's label
    // never becomes a separate node.
    if (inControl || role == Role::None) {
      nodeOf[i] = up;
      absorbed[i] = inControl;
      // Text under a button or other activatable control is appended to that control's text, which
      // names it later; entries keep their own text instead. For example, children "Save" and
      // "All" give the text "Save All".
      if (inControl && up >= 0 && nodes[size_t(up)].role != Role::Entry &&
          nodes[size_t(up)].role != Role::PasswordEntry && (e.kind == Kind::Text || e.kind == Kind::Rich))
        appendText(nodes[size_t(up)].text, ElementText(e));
      continue;
    }
    Node nd;
    nd.id = e.id;
    nd.role = role;
    nd.name = e.label;
    // The description falls back to the tooltip unless the tooltip only repeats the label.
    nd.description = !e.description.empty() ? e.description
                     : e.tooltip != e.label ? e.tooltip
                                            : std::string();
    if (role == Role::Label || role == Role::Heading) {
      nd.text = ElementText(e);
      if (nd.name.empty()) nd.name = nd.text;
    } else if (role == Role::Entry) {
      nd.text = e.text;
    }
    nd.rect = e.rect;
    // Showing needs some of the rect to lie inside the clip and a non-zero opacity, so a faded-out
    // element does not count as showing.
    nd.showing = !e.rect.intersect(e.clip).empty() && e.opacity > 0;
    nd.enabled = !e.disabled;
    nd.focusable = e.kind == Kind::Button || role == Role::List;
    nd.focused = e.id == focus;
    nd.selected = e.selected;
    nd.checked = e.checked;
    nd.parent = up;
    int n = int(nodes.size());
    nodes.push_back(std::move(nd));
    (up >= 0 ? nodes[size_t(up)].kids : top).push_back(n);
    byId[e.id] = n;
    nodeOf[i] = n;
    // This node's children are absorbed when it is activatable or an entry; panels, lists and
    // labels keep their children as separate nodes.
    absorbed[i] = activatable(role) || role == Role::Entry || role == Role::PasswordEntry;
  }
  // A control without a label is named by the text inside it.
  for (Node& nd : nodes)
    if (nd.name.empty() && nd.role != Role::Entry) nd.name = nd.text;
}

void A11yBridge::Impl::sync() {
  // The previous tree is moved aside first, so build() fills fresh containers and the old ones
  // remain for the diff.
  std::vector<Node> old = std::move(nodes);
  std::vector<int> oldTop = std::move(top);
  std::unordered_map<Id, int> oldById = std::move(byId);
  build();
  // Returns the Ids of a parent's children in the old tree; parent 0 stands for the area, and an
  // unknown parent gives an empty list.
  auto oldKids = [&](Id parent) -> std::vector<Id> {
    std::vector<Id> ids;
    const std::vector<int>* ks = &oldTop;
    if (parent) {
      auto it = oldById.find(parent);
      if (it == oldById.end()) return ids;
      ks = &old[size_t(it->second)].kids;
    }
    for (int k : *ks) ids.push_back(old[size_t(k)].id);
    return ids;
  };
  // Gone: defunct, and out of their parent.
  for (auto it = objs.begin(); it != objs.end();) {
    // Ids still present in the new tree keep their objects.
    if (byId.count(it->first)) {
      ++it;
      continue;
    }
    AtkObject* o = ATK_OBJECT(it->second);
    auto was = oldById.find(it->first);
    AtkObject* parent = nullptr;
    int index = -1;
    if (was != oldById.end()) {
      const Node& on = old[size_t(was->second)];
      if (on.parent < 0) {
        parent = areaObject();
      } else if (auto po = objs.find(old[size_t(on.parent)].id); po != objs.end()) {
        parent = ATK_OBJECT(po->second);
      }
      auto sibs = oldKids(on.parent < 0 ? 0 : old[size_t(on.parent)].id);
      // The old position among the siblings; index stays -1 when the object had no old node.
      index = int(std::find(sibs.begin(), sibs.end(), it->first) - sibs.begin());
    }
    // The object is marked defunct and cut off from impl before the unref, so a client that still
    // holds a reference gets DEFUNCT and empty answers.
    atk_object_notify_state_change(o, ATK_STATE_DEFUNCT, TRUE);
    if (parent) g_signal_emit_by_name(parent, "children-changed::remove", index, o);
    it->second->impl = nullptr;
    g_object_unref(o);
    it = objs.erase(it);
  }
  // New children of the parents a listener has seen.
  auto announce = [&](AtkObject* parent, Id parentId, const std::vector<int>& kids) {
    // Only Ids absent from the parent's old kids are announced, at their new index; a reordering
    // of existing kids emits nothing.
    auto before = oldKids(parentId);
    for (size_t i = 0; i < kids.size(); ++i) {
      Id id = nodes[size_t(kids[i])].id;
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      g_signal_emit_by_name(parent, "children-changed::add", int(i), object(kids[i]));
    }
  };
  // Announcing under the area may create objects for new top-level nodes through object(), and
  // those objects then appear in the list below.
  announce(areaObject(), 0, top);
  // A copy is iterated because announce calls object(), which inserts into objs while the loop
  // runs.
  std::vector<std::pair<QsNode*, int>> seen;
  // Vanished Ids were erased above, so at() finds a node for each remaining object.
  for (auto& [id, o] : objs) seen.push_back({o, byId.at(id)});
  for (auto& [o, n] : seen) {
    const Node& now = nodes[size_t(n)];
    announce(ATK_OBJECT(o), now.id, now.kids);
    auto was = oldById.find(now.id);
    // A node that is new has no old state to compare against.
    if (was == oldById.end()) continue;
    const Node& prev = old[size_t(was->second)];
    AtkObject* a = ATK_OBJECT(o);
    if (prev.name != now.name) g_object_notify(G_OBJECT(a), "accessible-name");
    if (prev.description != now.description) g_object_notify(G_OBJECT(a), "accessible-description");
    if (prev.checked != now.checked)
      atk_object_notify_state_change(a, ATK_STATE_CHECKED, now.checked.value_or(false));
    if (prev.selected != now.selected) atk_object_notify_state_change(a, ATK_STATE_SELECTED, now.selected);
    if (prev.enabled != now.enabled) {
      atk_object_notify_state_change(a, ATK_STATE_ENABLED, now.enabled);
      atk_object_notify_state_change(a, ATK_STATE_SENSITIVE, now.enabled);
    }
    if (prev.showing != now.showing) atk_object_notify_state_change(a, ATK_STATE_SHOWING, now.showing);
    if (prev.focused != now.focused) atk_object_notify_state_change(a, ATK_STATE_FOCUSED, now.focused);
    // Text changes are announced only for labels and entries.
    if (prev.text != now.text && (now.role == Role::Label || now.role == Role::Entry))
      g_signal_emit_by_name(a, "visible-data-changed");
  }
  // The focus may land on a control nobody asked for yet.
  if (Id f = view.focusedId()) {
    auto now = byId.find(f);
    auto was = oldById.find(f);
    bool wasFocused = was != oldById.end() && old[size_t(was->second)].focused;
    // object() here creates an object if needed, so the focus event has a source.
    if (now != byId.end() && !wasFocused && !objs.count(f))
      atk_object_notify_state_change(object(now->second), ATK_STATE_FOCUSED, TRUE);
  }
}

A11yBridge::A11yBridge(GtkWidget* area, View& view, std::function<void()> redraw,
                       std::function<double()> scale)
    : impl_(new Impl{*this, area, view, std::move(redraw), std::move(scale), {}, {}, {}, {}}) {
  g_object_set_data(G_OBJECT(area), "qs-a11y", this);
}

A11yBridge::~A11yBridge() {
  // Clearing the data first makes bridgeOf return null for later ATK calls on the area; each
  // object is cut off from impl before release, so surviving objects answer as defunct.
  g_object_set_data(G_OBJECT(impl_->area), "qs-a11y", nullptr);
  for (auto& [id, o] : impl_->objs) {
    o->impl = nullptr;
    g_object_unref(o);
  }
  delete impl_;
}

void A11yBridge::frameDone() {
  // Until a client has asked (active_ false), frames cost nothing here.
  if (active_) impl_->sync();
}

}  // namespace qs::ui

using qs::ui::Role;

extern "C" {

// --- the area

G_DEFINE_TYPE(QsArea, qs_area, GTK_TYPE_DRAWING_AREA)

static void qs_area_class_init(QsAreaClass* k) {
  // Makes GTK create the area's accessible from QsAreaAccessible, whose children come from the
  // bridge.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(k), qs_area_accessible_get_type());
}
static void qs_area_init(QsArea*) {}

static A11yBridge* bridgeOf(AtkObject* areaObj) {
  // Null when no bridge is attached or after the bridge is destroyed.
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(areaObj));
  return w ? static_cast<A11yBridge*>(g_object_get_data(G_OBJECT(w), "qs-a11y")) : nullptr;
}

}  // extern "C"

namespace qs::ui {
// Reached from the C callbacks below: the bridge's private state.
struct A11yAccess {
  static A11yBridge::Impl* impl(A11yBridge* b) { return b ? b->impl_ : nullptr; }
  // The first query from a client turns the bridge on and builds the tree; frameDone then calls
  // sync to keep it current.
  static A11yBridge::Impl* start(A11yBridge* b) {
    if (!b) return nullptr;
    if (!b->active_) {
      b->active_ = true;
      b->impl_->build();
    }
    return b->impl_;
  }
};
}  // namespace qs::ui

using qs::ui::A11yAccess;

extern "C" {

G_DEFINE_TYPE(QsAreaAccessible, qs_area_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

static gint areaChildren(AtkObject* o) {
  auto* impl = A11yAccess::start(bridgeOf(o));
  return impl ? gint(impl->top.size()) : 0;
}
static AtkObject* areaChild(AtkObject* o, gint i) {
  auto* impl = A11yAccess::start(bridgeOf(o));
  if (!impl || i < 0 || size_t(i) >= impl->top.size()) return nullptr;
  // ref_child returns a new reference owned by the caller, while the bridge keeps its own in objs.
  return ATK_OBJECT(g_object_ref(impl->object(impl->top[size_t(i)])));
}
static void areaInitialize(AtkObject* o, gpointer data) {
  ATK_OBJECT_CLASS(qs_area_accessible_parent_class)->initialize(o, data);
  // The area reports itself as a filler, and its children carry the roles.
  o->role = ATK_ROLE_FILLER;
}
static void qs_area_accessible_class_init(QsAreaAccessibleClass* k) {
  AtkObjectClass* ac = ATK_OBJECT_CLASS(k);
  ac->get_n_children = areaChildren;
  ac->ref_child = areaChild;
  ac->initialize = areaInitialize;
}
static void qs_area_accessible_init(QsAreaAccessible*) {}

// --- the element nodes

static const qs::ui::A11yBridge::Node* nodeOf(gpointer o) {
  auto* n = static_cast<QsNode*>(o);
  // Null once the bridge has let go of the object, or when its Id is missing from the current
  // tree.
  return n->impl ? n->impl->node(n->id) : nullptr;
}

static void nodeComponentInit(AtkComponentIface* iface);
static void nodeActionInit(AtkActionIface* iface);
static void nodeTextInit(AtkTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(QsNode, qs_node, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, nodeComponentInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, nodeActionInit)
                                G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, nodeTextInit))

static const gchar* nodeName(AtkObject* o) {
  const auto* n = nodeOf(o);
  return n ? n->name.c_str() : nullptr;
}
static const gchar* nodeDescription(AtkObject* o) {
  const auto* n = nodeOf(o);
  return n && !n->description.empty() ? n->description.c_str() : nullptr;
}
static AtkRole nodeRole(AtkObject* o) {
  const auto* n = nodeOf(o);
  return n ? qs::ui::atkRole(n->role) : ATK_ROLE_UNKNOWN;
}
static AtkObject* nodeParent(AtkObject* o) {
  auto* q = reinterpret_cast<QsNode*>(o);
  const auto* n = nodeOf(o);
  if (!n) return nullptr;
  // nodeOf found a node, so impl is non-null here.
  return q->impl->parentOf(*n);
}
static gint nodeChildren(AtkObject* o) {
  const auto* n = nodeOf(o);
  return n ? gint(n->kids.size()) : 0;
}
static AtkObject* nodeChild(AtkObject* o, gint i) {
  auto* q = reinterpret_cast<QsNode*>(o);
  const auto* n = nodeOf(o);
  if (!n || i < 0 || size_t(i) >= n->kids.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(q->impl->object(n->kids[size_t(i)])));
}
static gint nodeIndex(AtkObject* o) {
  auto* q = reinterpret_cast<QsNode*>(o);
  const auto* n = nodeOf(o);
  if (!n) return -1;
  // The position is found by Id among the current siblings, giving -1 when it is absent.
  const auto& sibs = q->impl->kidsOf(n->parent < 0 ? nullptr : &q->impl->nodes[size_t(n->parent)]);
  for (size_t i = 0; i < sibs.size(); ++i)
    if (q->impl->nodes[size_t(sibs[i])].id == q->id) return gint(i);
  return -1;
}
static AtkStateSet* nodeStates(AtkObject* o) {
  AtkStateSet* set = atk_state_set_new();
  const auto* n = nodeOf(o);
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  auto* q = reinterpret_cast<QsNode*>(o);
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  // Showing also requires the area to be mapped, so a hidden window reports no showing nodes.
  if (n->showing && gtk_widget_get_mapped(q->impl->area)) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (n->enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (n->focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (n->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (n->role == Role::Tab || n->role == Role::ListItem) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (n->selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  if (n->checked) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    // Checked nodes are also reported as pressed.
    if (*n->checked) {
      atk_state_set_add_state(set, ATK_STATE_CHECKED);
      atk_state_set_add_state(set, ATK_STATE_PRESSED);
    }
  }
  if (n->role == Role::Entry || n->role == Role::PasswordEntry) {
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  }
  if (n->role == Role::Label || n->role == Role::Heading) atk_state_set_add_state(set, ATK_STATE_MULTI_LINE);
  return set;
}

static void qs_node_class_init(QsNodeClass* k) {
  AtkObjectClass* ac = ATK_OBJECT_CLASS(k);
  ac->get_name = nodeName;
  ac->get_description = nodeDescription;
  ac->get_role = nodeRole;
  ac->get_parent = nodeParent;
  ac->get_n_children = nodeChildren;
  ac->ref_child = nodeChild;
  ac->get_index_in_parent = nodeIndex;
  ac->ref_state_set = nodeStates;
}
static void qs_node_init(QsNode* n) {
  n->impl = nullptr;
  n->id = 0;
}

// Component: where it is, and taking the focus.
static void nodeExtents(AtkComponent* c, gint* x, gint* y, gint* w, gint* h, AtkCoordType type) {
  const auto* n = nodeOf(c);
  if (!n) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = 0;
    if (h) *h = 0;
    return;
  }
  reinterpret_cast<QsNode*>(c)->impl->extents(n->rect, type, x, y, w, h);
}
static gboolean nodeGrabFocus(AtkComponent* c) {
  const auto* n = nodeOf(c);
  // Only buttons and lists are marked focusable in build, so other nodes refuse the focus.
  if (!n || !n->focusable) return FALSE;
  reinterpret_cast<QsNode*>(c)->impl->focus(n->id);
  return TRUE;
}
static void nodeComponentInit(AtkComponentIface* iface) {
  iface->get_extents = nodeExtents;
  iface->grab_focus = nodeGrabFocus;
}

// Action: the click, the same as the pointer's.
static gint nodeActions(AtkAction* a) {
  const auto* n = nodeOf(a);
  // One action, the click, offered only for enabled nodes with an activatable role.
  return n && qs::ui::activatable(n->role) && n->enabled ? 1 : 0;
}
static gboolean nodeDoAction(AtkAction* a, gint i) {
  const auto* n = nodeOf(a);
  if (!n || i != 0 || !qs::ui::activatable(n->role) || !n->enabled) return FALSE;
  reinterpret_cast<QsNode*>(a)->impl->activate(n->id);
  return TRUE;
}
static const gchar* nodeActionName(AtkAction* a, gint i) {
  const auto* n = nodeOf(a);
  if (!n || i != 0) return nullptr;
  // Toggle buttons and check boxes name their action "toggle"; all others use "click".
  return n->role == Role::ToggleButton || n->role == Role::CheckBox ? "toggle" : "click";
}
static void nodeActionInit(AtkActionIface* iface) {
  iface->get_n_actions = nodeActions;
  iface->do_action = nodeDoAction;
  iface->get_name = nodeActionName;
}

// Text: what a label says, what an input holds.
static const std::string& textOf(const qs::ui::A11yBridge::Node& n) {
  // Labels, headings and entries expose their text; other roles, password entries included, expose
  // only their name, so a button reads as its label.
  return n.role == Role::Label || n.role == Role::Heading || n.role == Role::Entry ? n.text : n.name;
}
static gchar* nodeText(AtkText* t, gint start, gint end) {
  const auto* n = nodeOf(t);
  if (!n) return g_strdup("");
  const std::string& s = textOf(*n);
  glong len = g_utf8_strlen(s.c_str(), glong(s.size()));
  // Offsets are in characters: an end below zero or past the length means the end, and start is
  // clamped into 0..end. For example, "héllo" with (0, 2) gives "hé".
  if (end < 0 || end > len) end = gint(len);
  start = std::clamp(start, 0, end);
  return g_utf8_substring(s.c_str(), start, end);
}
static gint nodeCharCount(AtkText* t) {
  const auto* n = nodeOf(t);
  if (!n) return 0;
  const std::string& s = textOf(*n);
  return gint(g_utf8_strlen(s.c_str(), glong(s.size())));
}
static gunichar nodeCharAt(AtkText* t, gint offset) {
  const auto* n = nodeOf(t);
  if (!n) return 0;
  const std::string& s = textOf(*n);
  // Offsets outside the text give 0.
  if (offset < 0 || offset >= g_utf8_strlen(s.c_str(), glong(s.size()))) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}
static gint nodeCaret(AtkText*) {
  // -1 reports that there is no caret.
  return -1;
}
static void nodeTextInit(AtkTextIface* iface) {
  iface->get_text = nodeText;
  iface->get_character_count = nodeCharCount;
  iface->get_character_at_offset = nodeCharAt;
  iface->get_caret_offset = nodeCaret;
}

}  // extern "C"

namespace qs::ui {

GtkWidget* NewAccessibleArea() {
  // Returns a new QsArea; GTK creates its accessible, which finds the bridge through the "qs-a11y"
  // data once an A11yBridge is made on the widget.
  return GTK_WIDGET(g_object_new(qs_area_get_type(), nullptr));
}

}  // namespace qs::ui
