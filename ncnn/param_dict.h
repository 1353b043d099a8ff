// The k=v parameters of one layer line of a .param file. A value is a float when its token has
// '.', 'e' or 'E'; keys at or below -23300 hold arrays "n,v1,...,vn" for id -23300 - key.
#pragma once

#include <string_view>
#include <vector>

namespace ncnn {

class ParamDict {
 public:
  static constexpr int kMaxId = 32;

  // Parses one "k=v" token; false for anything malformed.
  bool parse(std::string_view token);

  bool has(int id) const { return id >= 0 && id < kMaxId && slots_[id].set; }
  int get(int id, int def) const;
  float get(int id, float def) const;
  std::vector<float> get_array(int id) const;

  void set(int id, int v);
  void set(int id, float v);
  void set(int id, std::vector<float> v);

 private:
  struct Slot {
    bool set = false;
    bool is_float = false;
    bool is_array = false;
    int i = 0;
    float f = 0;
    std::vector<float> a;
  };
  Slot slots_[kMaxId];
};

}  // namespace ncnn
