/*
 * Reads a small subset of SVG into a list of paths, each marked to be filled, stroked or both, and
 * draws them as a one-colour icon. Reader yields tags. parseDrawing walks them with a stack of
 * open elements and their inherited painting properties. shape, points and parsePath turn geometry
 * into Move, Line, Curve and Close steps through PathBuilder, which turns arcs, ellipses and
 * quadratics into cubics. SvgIcon::parse stores the resulting Drawing, and draw fits it to a box
 * and uses it as a mask for the requested colour.
 */
#include "toolkit/paint/svg_icon.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "toolkit/paint/paint.h"

namespace qs::ui {

// The icons are line drawings: a handful of shapes, stroked and filled in one colour. Reading
// that subset of SVG here keeps a full SVG library (and its XML parser) out of the process; a
// document using anything else fails to parse, so a built-in picture that needs more stops the
// program at start instead of drawing wrongly.
namespace {

// Holds the shapes in document order, each with its own path and its resolved fill and stroke
// settings.
struct Drawing {
  enum class Op { Move, Line, Curve, Close };
  struct Step {
    Op op;
    // Move and Line use p[0..1]; Curve uses two control points then the end point in p[0..5];
    // Close uses none.
    double p[6];
  };
  struct Shape {
    std::vector<Step> path;
    // The defaults are SVG's initial values: filled, not stroked, width 1, miter limit 4, butt
    // caps and miter joins.
    bool fill = true, stroke = false, evenOdd = false;
    double width = 1, miter = 4;
    cairo_line_cap_t cap = CAIRO_LINE_CAP_BUTT;
    cairo_line_join_t join = CAIRO_LINE_JOIN_MITER;
  };
  std::vector<Shape> shapes;
  double w = 24, h = 24;                  // intrinsic size in pixels
  double vx = 0, vy = 0, vw = 0, vh = 0;  // viewBox; vw = 0 without one
};

using Op = Drawing::Op;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Numbers as SVG writes them: "4-4" is two numbers, ".5.5" too; never the locale's decimal mark.
class Numbers {
 public:
  explicit Numbers(std::string_view s) : s_(s) {}

  // Commas count as separators just as whitespace does.
  void skip() {
    while (i_ < s_.size() && (isSpace(s_[i_]) || s_[i_] == ',')) ++i_;
  }
  bool done() {
    skip();
    return i_ >= s_.size();
  }
  char peek() {
    skip();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  // Returns the character at the cursor, which peek or startsNumber has already moved past
  // separators.
  char take() { return s_[i_++]; }
  bool startsNumber() {
    char c = peek();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  // Parses an optional sign, digits, an optional fraction and an optional exponent, stopping at
  // the first character that cannot continue the number. For example, ".5.5" reads 0.5 and stops
  // at the second dot, and "4-4" stops at '-'. With no digits at all the cursor stays at the
  // number's start.
  bool number(double& out) {
    skip();
    size_t j = i_;
    bool neg = false, digits = false;
    if (j < s_.size() && (s_[j] == '-' || s_[j] == '+')) neg = s_[j++] == '-';
    double v = 0;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') v = v * 10 + (s_[j++] - '0'), digits = true;
    if (j < s_.size() && s_[j] == '.') {
      double scale = 0.1;
      for (++j; j < s_.size() && s_[j] >= '0' && s_[j] <= '9'; ++j, scale /= 10) v += (s_[j] - '0') * scale;
      // A lone "." has no digits and fails, while "5." counts through its integer digits.
      digits = digits || s_[j - 1] != '.';
    }
    if (!digits) return false;
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      size_t k = j + 1;
      bool eneg = false;
      if (k < s_.size() && (s_[k] == '-' || s_[k] == '+')) eneg = s_[k++] == '-';
      int e = 0;
      bool edigits = false;
      while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9')
        e = std::min(e * 10 + (s_[k++] - '0'), 400), edigits = true;
      // An 'e' with no digits after it is left unread, so "2e" yields 2. In path data the 'e' is
      // then taken as a command letter and fails.
      if (edigits) {
        v *= std::pow(10.0, eneg ? -e : e);
        j = k;
      }
    }
    out = neg ? -v : v;
    i_ = j;
    return std::isfinite(out);
  }
  // An arc's flag: one character, 0 or 1.
  bool flag(bool& out) {
    char c = peek();
    // A flag is a single character, so packed forms such as "a1 1 0 01 5 5" split into the flags 0
    // and 1.
    if (c != '0' && c != '1') return false;
    out = c == '1';
    ++i_;
    return true;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// Appends steps to a path while tracking the current point and the sub-path start, which relative
// commands, H, V and Z need.
class PathBuilder {
 public:
  explicit PathBuilder(std::vector<Drawing::Step>& out) : out_(out) {}

  void move(double x, double y) {
    out_.push_back({Op::Move, {x, y}});
    // Move also records the sub-path start that close returns to.
    x_ = sx_ = x, y_ = sy_ = y;
  }
  void line(double x, double y) {
    out_.push_back({Op::Line, {x, y}});
    x_ = x, y_ = y;
  }
  void curve(double x1, double y1, double x2, double y2, double x, double y) {
    out_.push_back({Op::Curve, {x1, y1, x2, y2, x, y}});
    x_ = x, y_ = y;
  }
  void close() {
    out_.push_back({Op::Close, {}});
    // Closing returns the current point to the sub-path start, so relative commands after Z
    // measure from there.
    x_ = sx_, y_ = sy_;
  }
  // Part of an ellipse with centre (cx, cy), radii rx, ry, axis angle phi, from angle t0 over dt,
  // as cubic pieces of at most a quarter turn each.
  void ellipse(double cx, double cy, double rx, double ry, double phi, double t0, double dt) {
    // Splits the sweep into n pieces of at most a quarter turn; a full circle gives n = 4. The
    // 1e-9 keeps an exact quarter turn from rounding up to two pieces.
    const int n = std::max(1, int(std::ceil(std::abs(dt) / (std::numbers::pi / 2) - 1e-9)));
    // k is the usual cubic handle length for a circular arc of angle d: 4/3·tan(d/4), about 0.5523
    // for a quarter turn.
    const double d = dt / n, k = 4.0 / 3.0 * std::tan(d / 4);
    const double c = std::cos(phi), s = std::sin(phi);
    // Maps a point on the unit circle through the radii and the rotation phi, then adds the
    // centre.
    auto at = [&](double ux, double uy, double& x, double& y) {
      x = cx + rx * c * ux - ry * s * uy;
      y = cy + rx * s * ux + ry * c * uy;
    };
    for (int i = 0; i < n; ++i) {
      const double a = t0 + d * i, b = a + d;
      double x1, y1, x2, y2, x, y;
      at(std::cos(a) - k * std::sin(a), std::sin(a) + k * std::cos(a), x1, y1);
      at(std::cos(b) + k * std::sin(b), std::sin(b) - k * std::cos(b), x2, y2);
      at(std::cos(b), std::sin(b), x, y);
      curve(x1, y1, x2, y2, x, y);
    }
  }
  // The SVG arc from the current point to (x, y), centre found from the end points.
  void arc(double rx, double ry, double angle, bool large, bool sweep, double x, double y) {
    // A zero-length arc adds nothing, and a zero radius draws a straight line.
    if (x == x_ && y == y_) return;
    rx = std::abs(rx), ry = std::abs(ry);
    if (rx == 0 || ry == 0) return line(x, y);
    const double phi = angle * std::numbers::pi / 180, c = std::cos(phi), s = std::sin(phi);
    // Converts from endpoints to a centre: the half-difference of the endpoints, rotated by -phi
    // into the ellipse's axes.
    const double dx = (x_ - x) / 2, dy = (y_ - y) / 2;
    const double px = c * dx + s * dy, py = -s * dx + c * dy;
    const double lambda = px * px / (rx * rx) + py * py / (ry * ry);
    // Radii too small to span the endpoints are scaled up by sqrt(lambda). That makes num about 0,
    // so the centre falls at the midpoint.
    if (lambda > 1) rx *= std::sqrt(lambda), ry *= std::sqrt(lambda);
    const double num = rx * rx * ry * ry - rx * rx * py * py - ry * ry * px * px;
    const double den = rx * rx * py * py + ry * ry * px * px;
    double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
    // The sign chooses between the two possible centres according to the large and sweep flags.
    if (large == sweep) coef = -coef;
    const double qx = coef * rx * py / ry, qy = -coef * ry * px / rx;
    const double cx = c * qx - s * qy + (x_ + x) / 2, cy = s * qx + c * qy + (y_ + y) / 2;
    const double t0 = std::atan2((py - qy) / ry, (px - qx) / rx);
    double dt = std::atan2((-py - qy) / ry, (-px - qx) / rx) - t0;
    // A positive sweep needs a positive angle and a negative sweep a negative one, so dt is
    // adjusted by a full turn when needed.
    if (sweep && dt < 0) dt += 2 * std::numbers::pi;
    if (!sweep && dt > 0) dt -= 2 * std::numbers::pi;
    ellipse(cx, cy, rx, ry, phi, t0, dt);
    x_ = x, y_ = y;
  }

  // The current point is public so parsePath can read it for relative offsets and for H and V.
  double x_ = 0, y_ = 0;

 private:
  std::vector<Drawing::Step>& out_;
  double sx_ = 0, sy_ = 0;
};

// Appends the steps of path data d to out. A number where a command letter is expected repeats the
// last command, and after M the repeats become L. Fails on unknown letters, missing numbers, data
// not starting with M, or numbers after Z. Returns true only if an M was read.
bool parsePath(std::string_view d, std::vector<Drawing::Step>& out) {
  Numbers n(d);
  PathBuilder b(out);
  char cmd = 0;
  bool started = false;
  double cx2 = 0, cy2 = 0;  // the last control point, for the smooth forms
  char last = 0;
  while (!n.done()) {
    if (!n.startsNumber()) {
      cmd = n.take();
    } else if (cmd == 0 || cmd == 'Z' || cmd == 'z') {
      return false;
    }
    const bool rel = cmd >= 'a' && cmd <= 'z';
    // Subtracting 32 turns an ASCII lowercase letter into its uppercase form, so one case handles
    // both.
    const char c = char(rel ? cmd - 32 : cmd);
    // The relative offset is taken before the command moves the current point.
    const double ox = rel ? b.x_ : 0, oy = rel ? b.y_ : 0;
    double v[7];
    auto read = [&](int k) {
      for (int i = 0; i < k; ++i)
        if (!n.number(v[i])) return false;
      return true;
    };
    if (c != 'M' && !started) return false;
    switch (c) {
      case 'M':
        if (!read(2)) return false;
        b.move(ox + v[0], oy + v[1]);
        started = true;
        cmd = rel ? 'l' : 'L';  // further pairs are lines
        break;
      case 'L':
        if (!read(2)) return false;
        b.line(ox + v[0], oy + v[1]);
        break;
      case 'H':
        if (!read(1)) return false;
        b.line(ox + v[0], b.y_);
        break;
      case 'V':
        if (!read(1)) return false;
        b.line(b.x_, oy + v[0]);
        break;
      case 'C':
        if (!read(6)) return false;
        b.curve(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
        cx2 = ox + v[2], cy2 = oy + v[3];
        break;
      case 'S': {
        if (!read(4)) return false;
        const bool follows = last == 'C' || last == 'S';
        // Reflects the previous C or S second control point about the current point. For example,
        // current (10,0) and previous control (8,2) give (12,-2); after any other command the
        // current point is used.
        const double x1 = follows ? 2 * b.x_ - cx2 : b.x_, y1 = follows ? 2 * b.y_ - cy2 : b.y_;
        b.curve(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
        cx2 = ox + v[0], cy2 = oy + v[1];
        break;
      }
      case 'Q':
      case 'T': {
        double qx, qy;
        if (c == 'Q') {
          if (!read(4)) return false;
          qx = ox + v[0], qy = oy + v[1];
          v[0] = v[2], v[1] = v[3];
        } else {
          if (!read(2)) return false;
          const bool follows = last == 'Q' || last == 'T';
          qx = follows ? 2 * b.x_ - cx2 : b.x_, qy = follows ? 2 * b.y_ - cy2 : b.y_;
        }
        const double x = ox + v[0], y = oy + v[1];
        // Each cubic control point lies 2/3 of the way from its end toward q. For example, start
        // (0,0), q (3,3) and end (6,0) give (2,2) and (4,2).
        b.curve(b.x_ + 2.0 / 3 * (qx - b.x_), b.y_ + 2.0 / 3 * (qy - b.y_), x + 2.0 / 3 * (qx - x),
                y + 2.0 / 3 * (qy - y), x, y);
        // Stores q so that a following T can reflect it.
        cx2 = qx, cy2 = qy;
        break;
      }
      case 'A': {
        bool large, sweep;
        if (!n.number(v[0]) || !n.number(v[1]) || !n.number(v[2]) || !n.flag(large) || !n.flag(sweep) ||
            !n.number(v[3]) || !n.number(v[4]))
          return false;
        b.arc(v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
        break;
      }
      case 'Z':
        b.close();
        break;
      default:
        return false;
    }
    // The uppercase letter is recorded so that S and T can check what came before.
    last = c;
  }
  return started;
}

struct Attr {
  std::string_view name, value;
};

// One tag of the document: its name, its attributes, and whether it opens, closes or is empty.
struct Tag {
  std::string_view name;
  std::vector<Attr> attrs;
  bool closing = false, empty = false;
  // Returns the first attribute with that name, as a pointer into attrs that stays valid while the
  // Tag lives; null when absent.
  const std::string_view* get(std::string_view key) const {
    for (const auto& a : attrs)
      if (a.name == key) return &a.value;
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // The next tag; false at the end (`end` set) or on a malformed one.
  bool next(Tag& t, bool& end) {
    end = false;
    for (;;) {
      size_t lt = s_.find('<', i_);
      if (lt == std::string_view::npos) {
        end = true;
        return false;
      }
      i_ = lt;
      // Comments are skipped; an unterminated one fails.
      if (s_.substr(i_, 4) == "<!--") {
        size_t e = s_.find("-->", i_ + 4);
        if (e == std::string_view::npos) return false;
        i_ = e + 3;
        continue;
      }
      // Processing instructions and declarations are skipped up to the first '>'.
      if (s_.substr(i_, 2) == "<?" || s_.substr(i_, 2) == "<!") {
        size_t e = s_.find('>', i_);
        if (e == std::string_view::npos) return false;
        i_ = e + 1;
        continue;
      }
      break;
    }
    t = Tag{};
    ++i_;
    if (i_ < s_.size() && s_[i_] == '/') t.closing = true, ++i_;
    t.name = word();
    if (t.name.empty()) return false;
    for (;;) {
      while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
      if (i_ >= s_.size()) return false;
      if (s_[i_] == '>') {
        ++i_;
        return true;
      }
      if (s_.substr(i_, 2) == "/>") {
        i_ += 2;
        t.empty = true;
        // A tag such as "</x/>" is rejected.
        return !t.closing;
      }
      // Closing tags may not carry attributes.
      if (t.closing) return false;
      Attr a{word(), {}};
      while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
      if (a.name.empty() || i_ >= s_.size() || s_[i_] != '=') return false;
      ++i_;
      while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
      // Values must be quoted with either quote character and end at the next matching quote;
      // escapes are not recognised.
      if (i_ >= s_.size() || (s_[i_] != '"' && s_[i_] != '\'')) return false;
      const char q = s_[i_++];
      size_t e = s_.find(q, i_);
      if (e == std::string_view::npos) return false;
      a.value = s_.substr(i_, e - i_);
      i_ = e + 1;
      t.attrs.push_back(a);
    }
  }

 private:
  std::string_view word() {
    size_t b = i_;
    while (i_ < s_.size() && !isSpace(s_[i_]) && s_[i_] != '>' && s_[i_] != '/' && s_[i_] != '=') ++i_;
    return s_.substr(b, i_ - b);
  }
  std::string_view s_;
  size_t i_ = 0;
};

// A length attribute: a number, optionally in pixels.
bool length(std::string_view v, double& out) {
  // A "px" suffix is stripped, so "12px" reads 12. "12em" fails because the text is not fully
  // consumed, and "px" alone stays as it is and fails.
  if (v.size() > 2 && v.substr(v.size() - 2) == "px") v.remove_suffix(2);
  Numbers n(v);
  return n.number(out) && n.done();
}

// The inherited painting properties; false for one this reader does not draw.
bool applyStyle(const Tag& t, Drawing::Shape& s) {
  // Each attribute overrides the inherited value. Attributes not named here, such as id or xmlns,
  // are ignored, while the listed unsupported ones fail the parse.
  for (const auto& [k, v] : t.attrs) {
    if (k == "fill" || k == "stroke") {
      if (v.find("url(") != std::string_view::npos) return false;
      (k == "fill" ? s.fill : s.stroke) = v != "none" && v != "transparent";
    } else if (k == "stroke-width") {
      if (!length(v, s.width) || s.width < 0) return false;
    } else if (k == "stroke-miterlimit") {
      if (!length(v, s.miter)) return false;
    } else if (k == "stroke-linecap") {
      if (v == "round")
        s.cap = CAIRO_LINE_CAP_ROUND;
      else if (v == "square")
        s.cap = CAIRO_LINE_CAP_SQUARE;
      else if (v == "butt")
        s.cap = CAIRO_LINE_CAP_BUTT;
      else
        return false;
    } else if (k == "stroke-linejoin") {
      if (v == "round")
        s.join = CAIRO_LINE_JOIN_ROUND;
      else if (v == "bevel")
        s.join = CAIRO_LINE_JOIN_BEVEL;
      else if (v == "miter")
        s.join = CAIRO_LINE_JOIN_MITER;
      else
        return false;
    } else if (k == "fill-rule") {
      // Every value other than evenodd selects the nonzero rule.
      s.evenOdd = v == "evenodd";
    } else if (k == "transform" || k == "style" || k == "mask" || k == "clip-path" || k == "filter" ||
               k == "opacity" || k == "fill-opacity" || k == "stroke-opacity" || k == "stroke-dasharray" ||
               k == "visibility" || k == "display") {
      return false;
    }
  }
  return true;
}

// Writes one value per key into out, in order: 0 when the attribute is absent, and failure when it
// is present but not a length. out must have room for every key.
bool attrs(const Tag& t, std::initializer_list<std::string_view> keys, double* out) {
  for (std::string_view k : keys) {
    const std::string_view* v = t.get(k);
    *out = 0;
    if (v && !length(*v, *out)) return false;
    ++out;
  }
  return true;
}

// Reads coordinate pairs, so an odd count fails. An empty list succeeds with an empty path, which
// parseDrawing then drops.
bool points(const Tag& t, bool closed, Drawing::Shape& s) {
  const std::string_view* v = t.get("points");
  if (!v) return false;
  Numbers n(*v);
  PathBuilder b(s.path);
  for (bool first = true; !n.done(); first = false) {
    double x, y;
    if (!n.number(x) || !n.number(y)) return false;
    if (first)
      b.move(x, y);
    else
      b.line(x, y);
  }
  if (closed && !s.path.empty()) b.close();
  return true;
}

// The geometry of one shape element; false when it is malformed or not a shape this reader knows.
bool shape(const Tag& t, Drawing::Shape& s) {
  PathBuilder b(s.path);
  double v[6];
  if (t.name == "path") {
    const std::string_view* d = t.get("d");
    return d && parsePath(*d, s.path);
  }
  if (t.name == "circle" || t.name == "ellipse") {
    const bool circle = t.name == "circle";
    if (circle ? !attrs(t, {"cx", "cy", "r"}, v) : !attrs(t, {"cx", "cy", "rx", "ry"}, v)) return false;
    if (circle) v[3] = v[2];
    // A non-positive radius is accepted and leaves the path empty.
    if (v[2] <= 0 || v[3] <= 0) return true;  // drawn as nothing
    // Starts at angle 0 (the rightmost point) so that the full-turn ellipse begins at the current
    // point.
    b.move(v[0] + v[2], v[1]);
    b.ellipse(v[0], v[1], v[2], v[3], 0, 0, 2 * std::numbers::pi);
    b.close();
    return true;
  }
  if (t.name == "line") {
    if (!attrs(t, {"x1", "y1", "x2", "y2"}, v)) return false;
    b.move(v[0], v[1]);
    b.line(v[2], v[3]);
    return true;
  }
  if (t.name == "polyline" || t.name == "polygon") return points(t, t.name == "polygon", s);
  if (t.name == "rect") {
    if (!attrs(t, {"x", "y", "width", "height", "rx", "ry"}, v)) return false;
    const double x = v[0], y = v[1], w = v[2], h = v[3];
    if (w <= 0 || h <= 0) return true;
    double rx = v[4], ry = v[5];
    // A missing rx or ry copies the other; both are then limited to half the rectangle's width and
    // height.
    if (!t.get("ry")) ry = rx;
    if (!t.get("rx")) rx = ry;
    rx = std::clamp(rx, 0.0, w / 2), ry = std::clamp(ry, 0.0, h / 2);
    const double q = std::numbers::pi / 2;
    // Runs clockwise from the end of the top-left corner, with a quarter ellipse at each corner
    // only when both radii are positive.
    b.move(x + rx, y);
    b.line(x + w - rx, y);
    if (rx > 0 && ry > 0) b.ellipse(x + w - rx, y + ry, rx, ry, 0, -q, q);
    b.line(x + w, y + h - ry);
    if (rx > 0 && ry > 0) b.ellipse(x + w - rx, y + h - ry, rx, ry, 0, 0, q);
    b.line(x + rx, y + h);
    if (rx > 0 && ry > 0) b.ellipse(x + rx, y + h - ry, rx, ry, 0, q, q);
    b.line(x, y + ry);
    if (rx > 0 && ry > 0) b.ellipse(x + rx, y + ry, rx, ry, 0, 2 * q, q);
    b.close();
    return true;
  }
  return false;
}

bool parseDrawing(std::string_view svg, Drawing& out) {
  Reader r(svg);
  // styles and open stay in step: each open element pushes one of each and each end tag pops one
  // of each.
  std::vector<Drawing::Shape> styles;  // the inherited properties of each open svg or g
  std::vector<std::string_view> open;
  bool sawRoot = false, end = false;
  Tag t;
  while (r.next(t, end)) {
    if (t.closing) {
      // A mismatched end tag fails, and the root's end tag ends the walk.
      if (open.empty() || open.back() != t.name) return false;
      open.pop_back();
      styles.pop_back();
      if (open.empty()) break;
      continue;
    }
    if (!sawRoot) {
      if (t.name != "svg") return false;
      sawRoot = true;
      Drawing::Shape root;
      if (!applyStyle(t, root)) return false;
      double w = 0, h = 0;
      const std::string_view *ws = t.get("width"), *hs = t.get("height"), *vb = t.get("viewBox");
      if (vb) {
        Numbers n(*vb);
        if (!n.number(out.vx) || !n.number(out.vy) || !n.number(out.vw) || !n.number(out.vh) || !n.done() ||
            out.vw <= 0 || out.vh <= 0)
          return false;
        // A viewBox sets the intrinsic size unless valid, positive width and height are both
        // given.
        out.w = out.vw, out.h = out.vh;
      }
      if (ws && hs && length(*ws, w) && length(*hs, h) && w > 0 && h > 0) out.w = w, out.h = h;
      // A self-closing root is a complete drawing with no shapes.
      if (t.empty) return true;
      open.push_back(t.name);
      styles.push_back(root);
      continue;
    }
    if (open.empty()) return false;
    if (t.name == "title" || t.name == "desc") {
      // Text only: skip to the end tag.
      if (t.empty) continue;
      open.push_back(t.name);
      // title and desc push a copy so their end tags pop in step.
      styles.push_back(styles.back());
      continue;
    }
    // Any element inside title or desc fails.
    if (open.back() == "title" || open.back() == "desc") return false;
    // A shape starts from its parent's properties with an empty path; its own attributes override
    // them.
    Drawing::Shape s = styles.back();
    s.path.clear();
    if (!applyStyle(t, s)) return false;
    if (t.name == "g") {
      if (!t.empty) {
        open.push_back(t.name);
        styles.push_back(s);
      }
      continue;
    }
    if (!shape(t, s)) return false;
    // A shape whose geometry came out empty is dropped.
    if (!s.path.empty()) out.shapes.push_back(std::move(s));
    // A shape with a separate end tag is pushed so that tag matches. Anything inside it inherits
    // the enclosing group's properties, not the shape's.
    if (!t.empty) {
      open.push_back(t.name);
      styles.push_back(styles.back());
    }
  }
  // Succeeds only if the root was seen and closed and no further tag follows it: the next read
  // must stop at the end of input.
  return sawRoot && open.empty() && (end || (!r.next(t, end) && end));
}

}  // namespace

struct SvgIcon::Impl {
  Drawing d;
};

core::Result<SvgIcon> SvgIcon::parse(std::string_view svg) {
  auto impl = std::make_shared<Impl>();
  // Returns an error result, with no icon, when the text is not in the subset read here.
  if (!parseDrawing(svg, impl->d)) return core::Fail("图标无法解析");
  SvgIcon icon;
  icon.impl_ = std::move(impl);
  return icon;
}

// Draws nothing for an icon without a drawing or for an empty box.
void SvgIcon::draw(cairo_t* cr, const Rect& r, Color color) const {
  if (!impl_ || r.empty()) return;
  const Drawing& im = impl_->d;
  // Fits the intrinsic size into r uniformly, centred. For example, 24x24 into 40x20 gives s =
  // 20/24, drawn 20x20 at x = r.x + 10.
  double s = std::min(r.w / im.w, r.h / im.h);
  double w = im.w * s, h = im.h * s;
  const double x = r.x + (r.w - w) / 2, y = r.y + (r.h - h) / 2;
  cairo_save(cr);
  // The group is as large as the clip: keep it to the icon, not the whole window.
  cairo_rectangle(cr, std::floor(x) - 1, std::floor(y) - 1, std::ceil(w) + 2, std::ceil(h) + 2);
  cairo_clip(cr);
  cairo_push_group(cr);
  cairo_translate(cr, x, y);
  // With a viewBox, k maps viewBox units onto the w by h box; without one, the intrinsic scale s
  // applies directly.
  if (im.vw > 0) {
    // The view box fills the icon's box, centred, keeping its aspect.
    const double k = std::min(w / im.vw, h / im.vh);
    cairo_translate(cr, (w - im.vw * k) / 2, (h - im.vh * k) / 2);
    cairo_scale(cr, k, k);
    cairo_translate(cr, -im.vx, -im.vy);
  } else {
    cairo_scale(cr, s, s);
  }
  // Shapes paint in opaque black, because only their coverage matters once the group becomes a
  // mask.
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  for (const Drawing::Shape& sh : im.shapes) {
    cairo_new_path(cr);
    for (const Drawing::Step& st : sh.path) {
      switch (st.op) {
        case Op::Move:
          cairo_move_to(cr, st.p[0], st.p[1]);
          break;
        case Op::Line:
          cairo_line_to(cr, st.p[0], st.p[1]);
          break;
        case Op::Curve:
          cairo_curve_to(cr, st.p[0], st.p[1], st.p[2], st.p[3], st.p[4], st.p[5]);
          break;
        case Op::Close:
          cairo_close_path(cr);
          break;
      }
    }
    if (sh.fill) {
      cairo_set_fill_rule(cr, sh.evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      // The fill keeps the path when a stroke follows.
      sh.stroke ? cairo_fill_preserve(cr) : cairo_fill(cr);
    }
    // A stroke width of 0 strokes nothing.
    if (sh.stroke && sh.width > 0) {
      cairo_set_line_width(cr, sh.width);
      cairo_set_line_cap(cr, sh.cap);
      cairo_set_line_join(cr, sh.join);
      cairo_set_miter_limit(cr, sh.miter);
      cairo_stroke(cr);
    }
  }
  cairo_new_path(cr);
  cairo_pattern_t* mask = cairo_pop_group(cr);
  SetColor(cr, color);
  // Masking with the group's alpha paints overlapping shapes once, so a translucent colour is not
  // darkened where they overlap.
  cairo_mask(cr, mask);
  // cairo_pop_group returns a new pattern reference, released here.
  cairo_pattern_destroy(mask);
  cairo_restore(cr);
}

}  // namespace qs::ui
