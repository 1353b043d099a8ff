// SHA-256 as lower-case hexadecimal: catalogue checksums and cache keys.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace qs::core {

// Fed piece by piece, for data that streams through (a download being unpacked).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // Ends the digest; call once.
  std::string HexDigest();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* c) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

std::string Sha256Hex(std::string_view data);

}  // namespace qs::core
