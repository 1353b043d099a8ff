#include "core/text/redact.h"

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
      // Digits spread over a path's folders are no key; a folder that is one still is.
      {"path with digits", "open /home/user/build2023/out1.log please",
       "open /home/user/build2023/out1.log please"},
      {"key as a folder of a path", "rm /srv/keys/abc123def456ghi789jkl012mno/x now", "rm " + M + " now"},
      {"relative path with a key", "cat ./k/Zm9vYmFyMTIzNDU2Nzg5MGFiY2RlZg0", "cat " + M},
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

TEST(Redact, SecretsWithoutAKeyLikeRunOfTheirOwn) {
  const std::string M = "[已打码]";
  const RedactCase cases[] = {
      {"password said in words", "my password is hunter2", "my password is " + M},
      {"password said, then a full stop", "The password was Tr0ub4dor. Keep it.",
       "The password was " + M + " Keep it."},
      {"chinese name, full-width colon", "密码：hunter2", "密码：" + M},
      {"chinese name, colon", "密码: hunter2", "密码: " + M},
      {"chinese name inside a sentence", "数据库口令=abc123，别告诉别人", "数据库口令=" + M + "，别告诉别人"},
      {"english name, full-width colon", "password：hunter2", "password：" + M},
      {"pass", "pass: hunter2", "pass: " + M},
      {"database client", "mysql -u root -phunter2 shop", "mysql -u root -p" + M + " shop"},
      {"database client alone", "mysql -phunter2", "mysql -p" + M},
      {"bare bearer", "Bearer 9f8e7d6c5b4a", "Bearer " + M},
      {"bare token", "token abcd1234efgh", "token " + M},
      {"key in a query", "GET https://maps.example/api?key=AbC123xyz&q=cafe",
       "GET https://maps.example/api?key=" + M + "&q=cafe"},
      {"signature in a query", "https://cdn.example/f.png?sig=Zm9vYmFy&exp=1",
       "https://cdn.example/f.png?sig=" + M + "&exp=1"},
      {"api key in a query", "https://api.example/v1?api_key=k1", "https://api.example/v1?api_key=" + M},
      {"token later in a query", "https://h.example/p?a=1&access_token=xyz",
       "https://h.example/p?a=1&access_token=" + M},
      {"cookie header", "Cookie: sessionid=38afes7a8; csrftoken=abc", "Cookie: " + M},
      {"set-cookie header", "Set-Cookie: SID=31d4d96e407aad42; Path=/; Secure\nX: y",
       "Set-Cookie: " + M + "\nX: y"},
      {"model name with a key", "openai gpt-x?api_key=abc123", "openai gpt-x?api_key=" + M},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Redact(c.in), c.out) << c.name;
    EXPECT_EQ(Redact(Redact(c.in)), Redact(c.in)) << c.name;
  }
}

// Ordinary text of every kind a reader points at comes through exactly as it was.
TEST(Redact, OrdinaryTextStaysAsItIs) {
  const char* sentences[] = {
      // prose
      "The quick brown fox jumps over the lazy dog.",
      "I would like to read this book tomorrow, if the weather is fine.",
      "The password is too short; choose one with at least twelve characters.",
      "Reset your password from the account page.",
      "A token economy rewards good behaviour with small tokens.",
      "The bearer of this letter is a friend of mine.",
      "She passed the exam in 2023 with a score of 98 out of 100.",
      "Meet me at 10:30 on 2024-05-17 in room 4B.",
      "Cookie: a small sweet cake, typically round, flat and crisp.",
      "Please pass the salt.",
      "Version 3.12.1 fixed 42 bugs and added 7 features.",
      "The secret of getting ahead is getting started.",
      // Chinese
      "密码是什么意思？这是一个普通句子。",
      "请输入你的密码，然后点击登录。",
      "今天天气很好，我们去公园散步吧。",
      "这个函数返回一个整数，表示文件的大小。",
      "第三章讲的是操作系统的内存管理。",
      "他在2023年12月1日提交了第42版。",
      "口令错误时，系统会提示重新输入。",
      "把配置文件放在 ~/.config/quillsnap 下面。",
      // code
      "for (int i = 0; i < 10; ++i) sum += values[i];",
      "const std::string name = user.firstName + \" \" + user.lastName;",
      "if err != nil { return fmt.Errorf(\"open %s: %w\", path, err) }",
      "def tokenize(text: str) -> list[str]: return text.split()",
      "SELECT id, name FROM users WHERE created_at > '2024-01-01' LIMIT 50;",
      "git checkout -b feature/login-page-2024",
      "pip install torch==2.1.0+cu118 numpy==1.26.4",
      "docker run -p 8080:80 -v /srv/data:/data nginx:1.25-alpine",
      "mysql -u root -p shop < dump.sql",
      "let answer = prompt(\"Password\");",
      "x = base64.b64encode(data).decode('ascii')",
      // paths
      "/usr/lib/x86_64-linux-gnu/libgtk-3.so.0",
      "See ~/projects/quillsnap/build/app/quillsnap for the binary.",
      "C:\\Program Files\\Quillsnap\\quillsnap.exe",
      "./build/app/ocr/ch_PP-OCRv4_rec_infer.bin",
      "/var/log/nginx/access.log.2024-05-17.gz",
      "../third_party/googletest-1.14.0/include/gtest/gtest.h",
      // addresses without secrets
      "https://en.wikipedia.org/wiki/Python_(programming_language)?action=edit&section=3",
      "https://github.com/user/repo/blob/main/src/main.rs#L120",
      "https://www.example.com/search?q=rust+async&page=2",
      "http://localhost:8080/api/v1/users/12345/profile",
      "https://docs.python.org/3.12/library/asyncio-task.html",
      "https://news.example.cn/2024/05/17/article-1234567.html",
      "mailto:support@example.com?subject=Hello",
  };
  for (const char* s : sentences) {
    EXPECT_EQ(Redact(s), s);
    EXPECT_FALSE(LooksSecret(s)) << s;
  }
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
