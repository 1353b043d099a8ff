/*
 * Converts standard padded Base64 in both directions and checks a release signature with OpenSSL's
 * Ed25519. Verification decodes the key and the signature with DecodeBase64, checks all three
 * lengths, builds a raw public key, and runs one-shot EVP_DigestVerify over the digest bytes,
 * which Ed25519 takes as the whole message.
 */
#include "app/update/signature.h"

#include <openssl/evp.h>

#include <memory>

namespace qs::app {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The position in the alphabet is the 6-bit value. Any other character, '=' included, gives -1.
int sextet(char c) {
  auto p = kAlphabet.find(c);
  return p == std::string_view::npos ? -1 : int(p);
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
  // Unpadded text is refused: "QQ" fails, while "QQ==" is accepted.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // '=' counts as padding only in the third or fourth place of the last group. "QQ==" yields
      // one byte and "QUI=" two; an '=' anywhere else reaches sextet and is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // Data after padding is refused, as in "QQ=A".
      if (pad > 0) return std::nullopt;
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits, written high byte first. Padding drops the low bytes.
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out.push_back(char(n >> 16));
    if (pad < 2) out.push_back(char(n >> 8 & 0xff));
    if (pad < 1) out.push_back(char(n & 0xff));
  }
  return out;
}

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast through uint8_t keeps bytes above 0x7f from sign-extending into the upper bits.
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 2]));
    out.push_back(kAlphabet[n >> 18 & 63]);
    out.push_back(kAlphabet[n >> 12 & 63]);
    // One leftover byte gives two characters and "==", two give three and "=": the single byte "A"
    // encodes as "QQ==".
    out.push_back(i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

core::Status VerifyUpdateSignature(std::string_view publicKey, std::string_view digest,
                                   std::string_view signature) {
  auto key = DecodeBase64(publicKey);
  // A raw Ed25519 public key is 32 bytes (44 Base64 characters) and a signature is 64 bytes.
  if (!key || key->size() != 32) return core::Fail("更新公钥无效");
  auto sig = DecodeBase64(signature);
  if (!sig || sig->size() != 64) return core::Fail("更新签名格式不对");
  if (digest.size() != 32) return core::Fail("更新摘要长度不对");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                  reinterpret_cast<const unsigned char*>(key->data()), key->size()),
      EVP_PKEY_free);
  if (!pkey) return core::Fail("更新公钥无效");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 takes no separate message digest, so the digest type is null.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return core::Fail("无法检查更新签名");
  int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                            reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  // Only 1 means a match. Both 0 (mismatch) and a negative error are refused.
  if (ok != 1) return core::Fail("更新签名不符");
  return {};
}

}  // namespace qs::app
