/*
 * Answers script, category and case questions about single runes by asking ICU, and lifts the
 * per-rune case mapping to rune strings and UTF-8; only ToLowerFull uses ICU's whole-string
 * mapping, which can change the length.
 */
#include "core/base/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>

#include "core/base/utf8.h"

namespace qs::core {

Script ScriptOf(char32_t r) {
  UErrorCode err = U_ZERO_ERROR;
  // A failed lookup and any script outside the listed ones both give Other.
  UScriptCode sc = uscript_getScript(static_cast<UChar32>(r), &err);
  if (U_FAILURE(err)) return Script::Other;
  switch (sc) {
    case USCRIPT_LATIN:
      return Script::Latin;
    case USCRIPT_HAN:
      return Script::Han;
    case USCRIPT_HIRAGANA:
      return Script::Hiragana;
    case USCRIPT_KATAKANA:
      return Script::Katakana;
    case USCRIPT_HANGUL:
      return Script::Hangul;
    case USCRIPT_CYRILLIC:
      return Script::Cyrillic;
    case USCRIPT_GREEK:
      return Script::Greek;
    case USCRIPT_ARABIC:
      return Script::Arabic;
    case USCRIPT_THAI:
      return Script::Thai;
    // Shared punctuation and digits (Common) and combining marks (Inherited) land here rather than
    // under a letter script.
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
      return Script::Common;
    default:
      return Script::Other;
  }
}

namespace {
int32_t Mask(char32_t r) {
  // ICU's general-category bit for the rune; the Is* tests below AND it with a category mask, so
  // 'A' has Lu set and passes both IsLetter and IsUpper.
  return U_GET_GC_MASK(static_cast<UChar32>(r));
}
}  // namespace

bool IsLetter(char32_t r) {
  return (Mask(r) & U_GC_L_MASK) != 0;
}
bool IsDigit(char32_t r) {
  return (Mask(r) & U_GC_ND_MASK) != 0;
}
bool IsNumber(char32_t r) {
  return (Mask(r) & U_GC_N_MASK) != 0;
}
bool IsMark(char32_t r) {
  return (Mask(r) & U_GC_M_MASK) != 0;
}
bool IsPunct(char32_t r) {
  return (Mask(r) & U_GC_P_MASK) != 0;
}
bool IsSymbol(char32_t r) {
  return (Mask(r) & U_GC_S_MASK) != 0;
}
bool IsUpper(char32_t r) {
  return (Mask(r) & U_GC_LU_MASK) != 0;
}
bool IsLower(char32_t r) {
  return (Mask(r) & U_GC_LL_MASK) != 0;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
  }
  // Below U+0100 the list above is complete, so Latin-1 runes skip the ICU lookup.
  if (r < 0x100) return false;
  // Zs covers the ideographic space U+3000 and the other Unicode spaces; U+2028 and U+2029 are Zl
  // and Zp, so they are added by hand.
  return u_charType(static_cast<UChar32>(r)) == U_SPACE_SEPARATOR || r == 0x2028 || r == 0x2029;
}

bool IsHan(char32_t r) {
  return ScriptOf(r) == Script::Han;
}
bool IsKana(char32_t r) {
  Script s = ScriptOf(r);
  // U+30FC, the prolonged sound mark, is in the Common script, so it is named here to count as
  // kana.
  return s == Script::Hiragana || s == Script::Katakana || r == 0x30FC;
}
bool IsHangul(char32_t r) {
  return ScriptOf(r) == Script::Hangul;
}

char32_t ToLower(char32_t r) {
  // The ASCII letters are the only ASCII runes with a lower case: no library call for them.
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r;
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(r)));
}
char32_t ToUpper(char32_t r) {
  // Unlike ToLower there is no ASCII shortcut; every call goes to ICU.
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(r)));
}
char32_t SimpleFold(char32_t r) {
  // Folding maps case variants to one form, so 'K' and 'k' both give 'k', without changing the
  // rune count.
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(r), U_FOLD_CASE_DEFAULT));
}

std::u32string ToLower(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& r : out) r = ToLower(r);
  return out;
}

std::u32string ToUpper(std::u32string_view s) {
  std::u32string out(s);
  for (char32_t& r : out) r = ToUpper(r);
  return out;
}

std::string ToLowerUtf8(std::string_view s) {
  // Non-ASCII text goes through runes, so any invalid byte comes back as U+FFFD; ASCII text is
  // lowered byte by byte.
  if (!IsAsciiText(s)) return FromRunes(ToLower(ToRunes(s)));
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ToLower(static_cast<char32_t>(c)));
  return out;
}

std::u32string ToLowerFull(std::u32string_view s) {
  // ASCII text has no full mappings beyond its letters' own.
  if (std::all_of(s.begin(), s.end(), [](char32_t r) { return r < 0x80; })) return ToLower(s);
  icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                                       static_cast<int32_t>(s.size()));
  u.toLower(icu::Locale::getRoot());
  // countChar32 sizes the buffer to the lowered string's code points, which may exceed s.size().
  std::u32string out(static_cast<size_t>(u.countChar32()), U'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), err);
  // If ICU cannot write the UTF-32, the simple per-rune mapping is returned instead, so some
  // result is always produced.
  if (U_FAILURE(err)) return ToLower(s);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace qs::core
