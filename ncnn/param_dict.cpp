/*
 * Parses "key=value" tokens into a fixed table of 32 slots indexed by id, each holding a scalar
 * kept as both int and float, or a float array. The getters return the caller's default when a
 * slot is unset or of the other kind, and the setters overwrite a slot outright.
 */
#include "ncnn/param_dict.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ncnn {
namespace {

// So "1e3" and "-0.5" are floats and "7" is an int; "nan" and "inf" have none of these characters
// and fail as ints.
bool is_float_token(std::string_view s) {
  return s.find_first_of(".eE") != std::string_view::npos;
}

bool parse_int(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole token must be consumed and must fit an int: "12x" and "99999999999" both fail.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_float(std::string_view s, float& out) {
  if (s.empty() || s.size() > 64) return false;
  // Copied so strtof sees a terminator; an overflow such as "1e99" gives infinity and is rejected.
  std::string tmp(s);
  char* end = nullptr;
  out = std::strtof(tmp.c_str(), &end);
  return end == tmp.c_str() + tmp.size() && std::isfinite(out);
}

// One value, either kind, reported as float and (truncated) int.
bool parse_value(std::string_view s, bool& is_float, int& i, float& f) {
  is_float = is_float_token(s);
  if (is_float) {
    if (!parse_float(s, f)) return false;
    // Truncates toward zero, 2.7 to 2 and -2.7 to -2, and clamps beyond 2e9 so the cast stays
    // defined.
    i = std::fabs(f) < 2e9f ? static_cast<int>(f) : (f > 0 ? 2000000000 : -2000000000);
    return true;
  }
  if (!parse_int(s, i)) return false;
  f = static_cast<float>(i);
  return true;
}

}  // namespace

bool ParamDict::parse(std::string_view token) {
  size_t eq = token.find('=');
  if (eq == std::string_view::npos) return false;
  int key = 0;
  if (!parse_int(token.substr(0, eq), key)) return false;
  std::string_view value = token.substr(eq + 1);
  bool array = key <= -23300;
  // Key -23300 maps to id 0 and -23305 to id 5; keys from -23299 to -1 give a negative id and
  // fail.
  int id = array ? -23300 - key : key;
  if (id < 0 || id >= kMaxId) return false;
  Slot& s = slots_[id];
  // Cleared first, so a failed parse leaves the slot unset rather than holding its old value.
  s = Slot{};
  if (!array) {
    if (!parse_value(value, s.is_float, s.i, s.f)) return false;
    s.set = true;
    return true;
  }
  size_t comma = value.find(',');
  int n = 0;
  if (!parse_int(value.substr(0, comma), n) || n < 0 || n > 4096) return false;
  std::vector<float> items;
  std::string_view rest = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
  for (int k = 0; k < n; k++) {
    size_t next = rest.find(',');
    std::string_view item = rest.substr(0, next);
    bool is_float = false;
    int iv = 0;
    float fv = 0;
    if (!parse_value(item, is_float, iv, fv)) return false;
    items.push_back(fv);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    // Too few items fail: "3,1,2" runs out after the second item.
    if (next == std::string_view::npos && k + 1 < n) return false;
  }
  // Too many fail as well: "2,1,2,3" leaves "3" behind.
  if (!rest.empty()) return false;
  s.set = true;
  s.is_array = true;
  s.a = std::move(items);
  return true;
}

int ParamDict::get(int id, int def) const {
  if (!has(id) || slots_[id].is_array) return def;
  return slots_[id].i;
}

float ParamDict::get(int id, float def) const {
  if (!has(id) || slots_[id].is_array) return def;
  return slots_[id].f;
}

std::vector<float> ParamDict::get_array(int id) const {
  if (!has(id) || !slots_[id].is_array) return {};
  return slots_[id].a;
}

void ParamDict::set(int id, int v) {
  Slot& s = slots_[id];
  s = Slot{};
  s.set = true;
  s.i = v;
  s.f = static_cast<float>(v);
}

void ParamDict::set(int id, float v) {
  Slot& s = slots_[id];
  s = Slot{};
  s.set = true;
  s.is_float = true;
  s.f = v;
  // A float beyond 2e9 gives i = 0 here, where parse would clamp; id must lie in 0..kMaxId - 1.
  s.i = std::fabs(v) < 2e9f ? static_cast<int>(v) : 0;
}

void ParamDict::set(int id, std::vector<float> v) {
  Slot& s = slots_[id];
  s = Slot{};
  s.set = true;
  s.is_array = true;
  s.a = std::move(v);
}

}  // namespace ncnn
