#include "ncnn/net.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <unordered_map>
#include <utility>

#include "ncnn/half.h"

namespace ncnn {
namespace {

constexpr int kMagic = 7767517;
constexpr int kMaxLayers = 100000;
constexpr int kMaxBlobIo = 4096;

std::vector<std::string_view> split_ws(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') j++;
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool to_int(std::string_view s, int& v) {
  if (s.empty() || s.size() > 10) return false;
  long long r = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + (ch - '0');
  }
  if (r > 0x7fffffff) return false;
  v = static_cast<int>(r);
  return true;
}

bool read_file(const char* path, std::string& out) {
  if (!path) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

}  // namespace

Net::~Net() {
  blocks::forget_runs(this);
}

void Net::clear() {
  nodes.clear();
  blobs.clear();
  inputs.clear();
  outputs.clear();
  model_loaded_ = false;
}

int Net::find_blob(std::string_view name) const {
  for (size_t i = 0; i < blobs.size(); i++) {
    if (blobs[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int Net::load_param_file(const char* path) {
  std::string text;
  if (!read_file(path, text)) {
    clear();
    return -1;
  }
  return load_param_text(text);
}

int Net::load_param_text(std::string_view text) {
  clear();
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
    if (!split_ws(line).empty()) lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  auto fail = [this](int code) {
    clear();
    return code;
  };
  if (lines.size() < 2) return fail(-1);
  auto magic = split_ws(lines[0]);
  int m = 0;
  if (magic.size() != 1 || !to_int(magic[0], m) || m != kMagic) return fail(-1);
  auto counts = split_ws(lines[1]);
  int layer_count = 0;
  int blob_count = 0;
  if (counts.size() != 2 || !to_int(counts[0], layer_count) || !to_int(counts[1], blob_count))
    return fail(-1);
  if (layer_count <= 0 || layer_count > kMaxLayers || blob_count <= 0 ||
      static_cast<size_t>(layer_count) != lines.size() - 2)
    return fail(-1);

  std::unordered_map<std::string, int> blob_index;
  std::vector<int> consumers;
  for (int li = 0; li < layer_count; li++) {
    auto tok = split_ws(lines[2 + li]);
    int nb = 0;
    int nt = 0;
    if (tok.size() < 4 || !to_int(tok[2], nb) || !to_int(tok[3], nt)) return fail(-1);
    if (nb > kMaxBlobIo || nt > kMaxBlobIo || tok.size() < 4 + static_cast<size_t>(nb + nt)) return fail(-1);
    Node node;
    node.layer = create_layer(tok[0]);
    if (!node.layer) return fail(-2);
    node.layer->type = std::string(tok[0]);
    node.layer->name = std::string(tok[1]);
    for (int k = 0; k < nb; k++) {
      auto it = blob_index.find(std::string(tok[4 + k]));
      if (it == blob_index.end()) return fail(-4);  // consumed before produced, or never
      node.bottoms.push_back(it->second);
      consumers[it->second]++;
    }
    for (int k = 0; k < nt; k++) {
      std::string name(tok[4 + nb + k]);
      if (blob_index.count(name)) return fail(-4);  // produced twice
      if (static_cast<int>(blobs.size()) >= blob_count) return fail(-1);
      int id = static_cast<int>(blobs.size());
      blob_index.emplace(name, id);
      blobs.push_back({name, li});
      consumers.push_back(0);
      node.tops.push_back(id);
      if (node.layer->type == "Input") inputs.push_back(id);
    }
    ParamDict pd;
    for (size_t k = 4 + nb + nt; k < tok.size(); k++) {
      if (!pd.parse(tok[k])) return fail(-5);
    }
    if (!node.layer->load_param(pd)) return fail(-5);
    if (node.layer->type == "BinaryOp" && nb == 2 && pd.get(1, 0) == 0) node.binary_op = pd.get(0, 0);
    int want_b = node.layer->bottom_count();
    int want_t = node.layer->top_count();
    if ((want_b >= 0 && nb != want_b) || (want_b < 0 && nb < 1)) return fail(-3);
    if ((want_t >= 0 && nt != want_t) || (want_t < 0 && nt < 1)) return fail(-3);
    nodes.push_back(std::move(node));
  }
  if (static_cast<int>(blobs.size()) != blob_count) return fail(-1);
  for (size_t b = 0; b < blobs.size(); b++) {
    if (consumers[b] == 0) outputs.push_back(static_cast<int>(b));
  }
  return 0;
}

int Net::load_model_memory(const unsigned char* data, size_t size) {
  model_loaded_ = false;
  if (nodes.empty()) return -1;
  ModelBin mb(data, size);
  mb.set_half_weights(opt.use_fp16_storage && has_f16c());
  for (auto& node : nodes) {
    if (!node.layer->load_model(mb)) return -1;
  }
  if (!mb.at_end()) return -1;  // weights left over: not this model's file
  model_loaded_ = true;
  return 0;
}

int Net::load_model_file(const char* path) {
  // Mapped rather than read: layers repack the weights straight from the file's pages, and no
  // copy of the file is left behind in the heap.
  model_loaded_ = false;
  int fd = path ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const auto size = static_cast<size_t>(st.st_size);
  void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  ::close(fd);
  if (map == MAP_FAILED) return -1;
  int r = load_model_memory(static_cast<const unsigned char*>(map), size);
  if (map) ::munmap(map, size);
  return r;
}

bool Net::ready() {
  if (nodes.empty()) return false;
  // A net whose layers carry no weights runs without a weight file.
  if (!model_loaded_) load_model_memory(nullptr, 0);
  return model_loaded_;
}

ThreadPool* Net::pool(int threads) {
  // More threads than the processors this process may run on only take turns on them, each
  // layer then waiting for a thread that is not running.
  const int cpus = usable_cpus();
  threads = threads <= 0 ? cpus : std::min(threads, cpus);
  threads = std::min(threads, 64);
  if (!pool_ || pool_threads_ != threads) {
    pool_.reset();
    pool_ = std::make_unique<ThreadPool>(threads);
    pool_threads_ = threads;
  }
  return pool_.get();
}

Extractor::Extractor(Net& net) : opt(net.opt), net_(net) {
  mats_.resize(net.blobs.size());
  fed_.resize(net.blobs.size());
}

int Extractor::input(std::string_view name, const Mat& m) {
  int b = net_.find_blob(name);
  if (b < 0 || m.empty()) return -1;
  mats_[b] = m;
  fed_[b] = true;
  return 0;
}

int Extractor::extract(std::string_view name, Mat& out) {
  int b = net_.find_blob(name);
  if (b < 0 || !net_.ready()) return -1;
  if (mats_[b].empty()) {
    blocks::begin_run();
    int r = -100;
    try {
      r = run_to(b);
    } catch (const std::bad_alloc&) {
      // Only the blobs of this run are dropped; the net stays usable.
    }
    blocks::end_run(&net_);
    if (r != 0) return r;
  }
  out = mats_[b];
  return out.empty() ? -1 : 0;
}

int Extractor::run_to(int target) {
  const auto& nodes = net_.nodes;
  // Layers the target needs, and how many of them read each blob.
  std::vector<bool> need(nodes.size());
  std::vector<int> uses(net_.blobs.size());
  std::vector<int> stack{target};
  std::vector<bool> seen(net_.blobs.size());
  seen[target] = true;
  while (!stack.empty()) {
    int b = stack.back();
    stack.pop_back();
    if (!mats_[b].empty()) continue;
    int p = net_.blobs[b].producer;
    if (p < 0 || need[p]) continue;
    if (nodes[p].layer->type == "Input") return -1;  // an input that was not fed
    need[p] = true;
    for (int bb : nodes[p].bottoms) {
      if (!seen[bb]) {
        seen[bb] = true;
        stack.push_back(bb);
      }
    }
  }
  for (size_t li = 0; li < nodes.size(); li++) {
    if (!need[li]) continue;
    for (int bb : nodes[li].bottoms) uses[bb]++;
  }
  RunContext ctx;
  ctx.opt = &opt;
  ctx.pool = net_.pool(opt.num_threads);
  // The layer each blob waits on, for a top that a sum will add onto its other operand.
  std::vector<int> deferred(net_.blobs.size(), -1);
  for (size_t li = 0; li < nodes.size(); li++) {
    if (!need[li]) continue;
    if (add_scaled_in_place(li, uses, need, target, ctx)) continue;
    if (waits_for_sum(li, uses, need, target)) {
      deferred[nodes[li].tops[0]] = static_cast<int>(li);
      continue;
    }
    if (sum_in_place(li, uses, deferred, target, ctx)) continue;
    for (int bb : nodes[li].bottoms) {
      if (deferred[bb] < 0) continue;
      const int d = std::exchange(deferred[bb], -1);
      if (int r = forward_node(static_cast<size_t>(d), uses, target, ctx); r != 0) return r;
    }
    if (int r = forward_node(li, uses, target, ctx); r != 0) return r;
  }
  return mats_[target].empty() ? -1 : 0;
}

int Extractor::forward_node(size_t li, std::vector<int>& uses, int target, const RunContext& ctx) {
  const auto& node = net_.nodes[li];
  std::vector<Mat> bottoms;
  bottoms.reserve(node.bottoms.size());
  for (int bb : node.bottoms) {
    if (mats_[bb].empty()) return -1;
    // An input goes too once its caller has given it up (this handle is its only one): a
    // full display's input is a sixth of what its run holds at once.
    if (--uses[bb] == 0 && bb != target && (!fed_[bb] || mats_[bb].writable())) {
      bottoms.push_back(std::move(mats_[bb]));
      mats_[bb] = Mat();
    } else {
      bottoms.push_back(mats_[bb]);
    }
  }
  std::vector<Mat> tops(node.tops.size());
  int r = node.layer->forward(bottoms, tops, ctx);
  if (r != 0) return r;
  for (size_t k = 0; k < tops.size(); k++) {
    int t = node.tops[k];
    if (tops[k].empty()) return -1;
    if (uses[t] > 0 || t == target) mats_[t] = std::move(tops[k]);
  }
  return 0;
}

// A layer that can add its top onto another blob, whose one top only a sum of two blobs reads,
// waits for that sum.
bool Extractor::waits_for_sum(size_t li, const std::vector<int>& uses, const std::vector<bool>& need,
                              int target) const {
  constexpr int kAdd = 0;
  const auto& nodes = net_.nodes;
  const auto& node = nodes[li];
  if (!node.layer->adds_onto || node.tops.size() != 1) return false;
  const int t = node.tops[0];
  if (uses[t] != 1 || t == target) return false;
  for (int bb : node.bottoms)
    if (mats_[bb].empty()) return false;
  for (size_t k = li + 1; k < nodes.size(); k++) {
    if (!need[k]) continue;
    const auto& b = nodes[k].bottoms;
    if (std::find(b.begin(), b.end(), t) == b.end()) continue;
    return nodes[k].binary_op == kAdd && b.size() == 2 && b[0] != b[1];
  }
  return false;
}

// A sum of a waiting layer's top and a blob nothing else reads: the layer adds its top onto
// that blob, which becomes the sum, so the top (the size of the sum: an upsampled map) is never
// made. False, touching nothing, when the sum is not such a one.
bool Extractor::sum_in_place(size_t li, std::vector<int>& uses, std::vector<int>& deferred, int target,
                             const RunContext& ctx) {
  constexpr int kAdd = 0;
  const auto& nodes = net_.nodes;
  const auto& add = nodes[li];
  if (add.binary_op != kAdd || add.bottoms.size() != 2) return false;
  int t = add.bottoms[0], o = add.bottoms[1];
  if (deferred[t] < 0) std::swap(t, o);
  if (deferred[t] < 0 || deferred[o] >= 0) return false;
  if (uses[o] != 1 || o == target || mats_[o].empty() || !mats_[o].writable()) return false;
  const auto& producer = nodes[static_cast<size_t>(deferred[t])];
  std::vector<Mat> bottoms;
  for (int bb : producer.bottoms) bottoms.push_back(mats_[bb]);
  if (!producer.layer->forward_add(bottoms, mats_[o], ctx)) return false;
  bottoms.clear();
  for (int bb : producer.bottoms)
    if (--uses[bb] == 0 && bb != target && (!fed_[bb] || mats_[bb].writable())) mats_[bb] = Mat();
  deferred[t] = -1;
  uses[t]--;
  uses[o]--;
  Mat sum = std::move(mats_[o]);
  mats_[o] = Mat();
  const int y = add.tops[0];
  if (uses[y] > 0 || y == target) mats_[y] = std::move(sum);
  return true;
}

// x + x * s, with s one value per channel (how a squeeze-excitation block ends) and x a split's
// two handles that nothing else reads: computed in x's own storage, with the same two roundings
// as the two layers, instead of a product the size of x beside it (48 MB of a full display's
// detection). Returns false, touching nothing, for anything else.
bool Extractor::add_scaled_in_place(size_t li, std::vector<int>& uses, std::vector<bool>& need, int target,
                                    const RunContext& ctx) {
  constexpr int kAdd = 0, kMul = 2;
  const auto& nodes = net_.nodes;
  const auto& mul = nodes[li];
  if (mul.binary_op != kMul) return false;
  const int xa = mul.bottoms[0], s = mul.bottoms[1], t = mul.tops[0];
  if (xa == s || uses[xa] != 1 || uses[t] != 1 || t == target || xa == target) return false;
  size_t ai = li + 1;
  while (ai < nodes.size() && !(need[ai] && (nodes[ai].bottoms[0] == t || nodes[ai].bottoms.back() == t)))
    ai++;
  if (ai == nodes.size() || nodes[ai].binary_op != kAdd) return false;
  const auto& add = nodes[ai];
  const int xb = add.bottoms[0] == t ? add.bottoms[1] : add.bottoms[0];
  if (xb == t || xb == xa || xb == s || uses[xb] != 1 || xb == target) return false;
  Mat& x = mats_[xa];
  const Mat& sc = mats_[s];
  if (x.dims != 3 || x.empty() || mats_[xb].data != x.data || !x.same_shape(mats_[xb]) || sc.empty())
    return false;
  const bool per_channel =
      (sc.dims == 1 && sc.w == x.c) || (sc.dims == 3 && sc.w == 1 && sc.h == 1 && sc.c == x.c);
  if (!per_channel) return false;
  // Between the product and the sum nothing may read x_b: every layer in between is checked.
  for (size_t k = li + 1; k < ai; k++) {
    if (!need[k]) continue;
    for (int bb : nodes[k].bottoms)
      if (bb == xb || bb == xa) return false;
  }
  mats_[xb] = Mat();
  if (!x.writable()) {  // a handle outside this run (a caller's input): left as it was
    mats_[xb] = x;
    return false;
  }
  const size_t step = sc.dims == 1 ? 1 : sc.cstep;
  parallel_for(
      ctx, x.c,
      [&](int b, int e) {
        for (int q = b; q < e; q++) {
          const float f = sc.data[step * q];
          float* d = x.channel(q);
          const size_t n = x.plane();
          for (size_t i = 0; i < n; i++) {
            const float m = d[i] * f;
            d[i] = d[i] + m;
          }
        }
      },
      x.total());
  const int y = add.tops[0];
  Mat out = std::move(x);
  x = Mat();
  uses[xa]--;
  uses[xb]--;
  if (--uses[s] == 0 && s != target && (!fed_[s] || mats_[s].writable())) mats_[s] = Mat();
  need[ai] = false;
  if (uses[y] > 0 || y == target) mats_[y] = std::move(out);
  return true;
}

}  // namespace ncnn
