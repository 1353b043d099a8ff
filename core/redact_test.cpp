#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace qs::core {
namespace {

struct RedactCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Redact, MasksSecretsAndLeavesOrdinaryText) {
  const std::string M = "[已打码]";
  const RedactCase cases[] = {
      {"mixed run of 30", "key abc123def456ghi789jkl012mno345 end", "key " + M + " end"},
      {"letters only", "abcdefghijklmnopqrstuvwxyzabcd stays", "abcdefghijklmnopqrstuvwxyzabcd stays"},
      {"url", "see https://docs.example.com/guide/v2023/install-linux-1.html now",
       "see https://docs.example.com/guide/v2023/install-linux-1.html now"},
      {"path with digits", "open /home/user/build2023/out1.log please", "open " + M + " please"},
      {"base64 padding kept whole", "x aGVsbG8gd29ybGQgMTIzNDU2Nzg5MA== y", "x " + M + " y"},
      {"vendor key", "use sk-proj_AbCdEfGhIjKlMnOp now", "use " + M + " now"},
      {"cloud key id", "id AKIAIOSFODNN7EXAMPLE.", "id " + M + "."},
      {"web api key", "AIzaSyA-1234567890abcdefghijklmnopqrstu", M},
      {"code host token", "ghp_abcdefghijABCDEFGHIJ12", M},
      {"chat token", "xoxb-1234-abcd-efgh", M},
      {"jwt", "Bearer eyJhbGciOi.eyJzdWIiOiIx.SflKxwRJSMeKKF2QT4", "Bearer " + M},
      {"hex hash", "commit 0123456789abcdef0123456789abcdef done", "commit " + M + " done"},
      {"password =", "password=hunter2 next", "password=" + M + " next"},
      {"password : spaced", "DB_PASSWORD : s3cr3t!", "DB_PASSWORD : " + M},
      {"api-key inside a word", "my_api-key:\tabc", "my_api-key:\t" + M},
      {"token in json", "\"token\": \"xyz\"", "\"token\": \"xyz\""},
      {"chinese untouched", "密码是什么意思？这是一个普通句子。", "密码是什么意思？这是一个普通句子。"},
      {"plain sentence", "The quick brown fox jumps over the lazy dog.",
       "The quick brown fox jumps over the lazy dog."},
      {"hyphenated words", "a disk-management-utilities-suite", "a disk-management-utilities-suite"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.in), c.out) << c.name;
}

TEST(Redact, AddressesStayWholeTheirCredentialsDoNot) {
  const std::string M = "[已打码]";
  const RedactCase cases[] = {
      {"port", "GET http://localhost:8080/api/v1/users/12345/profile ok",
       "GET http://localhost:8080/api/v1/users/12345/profile ok"},
      {"colon in the path", "see https://example.com/wiki/Special:Contributions/user2023abc/page1 now",
       "see https://example.com/wiki/Special:Contributions/user2023abc/page1 now"},
      {"ipv6 host and port", "http://[::1]:11434/v1/models/qwen2.5-coder-7b-instruct",
       "http://[::1]:11434/v1/models/qwen2.5-coder-7b-instruct"},
      {"key after the address", "https://x.example:8443/a b abc123def456ghi789jkl012mno",
       "https://x.example:8443/a b " + M},
      {"password in the user part", "postgres://admin:Tr0ub4dor&3@db.example/app",
       "postgres://" + M + "@db.example/app"},
      {"user alone", "ssh://git@git.example:22/repo.git", "ssh://" + M + "@git.example:22/repo.git"},
      {"an @ in the path is no user part", "https://example.com/@alice/post",
       "https://example.com/@alice/post"},
      {"mail address", "write to admin@example.com", "write to admin@example.com"},
      {"basic header", "Authorization: Basic dXNlcjpwYXNz\nAccept: */*",
       "Authorization: " + M + "\nAccept: */*"},
      {"bearer in a command", "curl -H 'Authorization: Bearer abc.def' https://api.example/x",
       "curl -H 'Authorization: " + M + "' https://api.example/x"},
      {"header in json", R"({"authorization": "Token s3cr"})", R"({"authorization": ")" + M + R"("})"},
      {"the word in a sentence", "Authorization: the act of granting permission.",
       "Authorization: the act of granting permission."},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.in), c.out) << c.name;
}

TEST(Redact, MaskingTwiceChangesNothing) {
  const char* cases[] = {
      // A mask gives a rule tried earlier the word boundary it lacked.
      "AKIAAAAAAAAAAAAAAAAAsk-abcdefghijklmnopqrs",
      "AIzaAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAsk-abcdefghijklmnopqrs",
      // A mask inside an address must not cut the rest of it loose.
      "https://example.com/0123456789abcdef0123456789abcdef/abc123def456ghi789jkl0mn",
      "https://h.example/?token=x/abc123def456ghi789jkl0mn",
      "password=[已打码]x",
      "token: secret: abc123",
  };
  for (std::string in : cases) {
    std::string once = Redact(in);
    EXPECT_NE(once, in);
    EXPECT_EQ(Redact(once), once) << in;
  }
}

TEST(Redact, PrivateKeyMarkerAndBody) {
  std::string pem =
      "-----BEGIN RSA PRIVATE KEY-----\n"
      "MIIEowIBAAKCAQEA1234567890abcdefghijklmnopqrstuvwxyzABCD\n"
      "short\n"
      "-----END RSA PRIVATE KEY-----";
  std::string out = Redact(pem);
  EXPECT_EQ(out, "[已打码]\n[已打码]\nshort\n-----END RSA PRIVATE KEY-----");
}

TEST(Redact, LooksSecret) {
  EXPECT_FALSE(LooksSecret("I would like to read this book tomorrow."));
  EXPECT_TRUE(LooksSecret("the hash is d41d8cd98f00b204e9800998ecf8427e, see"));
  EXPECT_FALSE(LooksSecret(""));
}

TEST(Redact, LongRunsStayLinear) {
  // A backtracking engine overflows its stack on runs like these.
  std::string s(200000, 'a');
  s += "1";
  EXPECT_EQ(Redact(std::string(200000, '-')), std::string(200000, '-'));
  std::string words;
  for (int i = 0; i < 20000; ++i) words += "ab12-";
  EXPECT_EQ(Redact(words), "[已打码]");
  EXPECT_FALSE(LooksSecret(std::string(20000, ' ') + "token"));
  EXPECT_TRUE(LooksSecret(s + "23b"));
}

}  // namespace
}  // namespace qs::core
