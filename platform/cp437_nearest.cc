#include "platform/cp437_nearest.h"

#include <iconv.h>
#include <locale.h>

#include <cstdint>

#include "platform/cp437.h"

namespace regform {
namespace {

// The quotes, primes and dashes of typeset text, each as its plain character.
struct Plain {
  char32_t ch;
  char plain;
};
constexpr Plain PlainCharacters[] = {
    {U'‘', '\''}, {U'’', '\''}, {U'‚', '\''}, {U'‛', '\''}, {U'′', '\''}, {U'‵', '\''}, {U'“', '"'},
    {U'”', '"'},  {U'„', '"'},  {U'‟', '"'},  {U'″', '"'},  {U'‶', '"'},  {U'‐', '-'},  {U'‑', '-'},
    {U'‒', '-'},  {U'–', '-'},  {U'—', '-'},  {U'―', '-'},  {U'−', '-'},
};

// iconv from UTF-8 to code page 437 with transliteration, run under the
// C.UTF-8 locale (whose tables hold the letters without their marks) while
// it converts, so that the program's own locale plays no part. Opened at the
// first use and kept for the rest of the run.
class Transliteration {
 public:
  Transliteration() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0))) {
    const Under under(locale_);
    converter_ = iconv_open("CP437//TRANSLIT", "UTF-8");
  }

  // The code page 437 codes iconv gives for `ch`; false when it has none.
  bool Convert(char32_t ch, std::string* chars) {
    if (converter_ == iconv_t(-1)) return false;
    char in[4];
    char out[32];
    char* in_at = in;
    char* out_at = out;
    size_t in_left = EncodeUtf8(ch, in);
    size_t out_left = sizeof out;
    const Under under(locale_);
    iconv(converter_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(converter_, &in_at, &in_left, &out_at, &out_left) == size_t(-1)) return false;
    chars->assign(out, out_at);
    // iconv writes '?' for a character it has nothing for.
    for (char code : *chars) {
      const auto byte = static_cast<uint8_t>(code);
      if (byte == '?' || byte < 32 || byte == 127) return false;
    }
    return true;
  }

 private:
  // The thread runs under `locale` for the scope (when there is one).
  class Under {
   public:
    explicit Under(locale_t locale)
        : before_(locale != locale_t(0) ? uselocale(locale) : locale_t(0)) {}
    ~Under() {
      if (before_ != locale_t(0)) uselocale(before_);
    }

   private:
    locale_t before_;
  };

  locale_t locale_;
  iconv_t converter_ = iconv_t(-1);
};

}  // namespace

bool IsControlCharacter(char32_t ch) {
  return ch < 32 || (ch >= 127 && ch < 160);
}

bool NearestCp437(char32_t ch, std::string* chars) {
  if (IsControlCharacter(ch)) {
    chars->assign(1, ' ');
    return true;
  }
  for (const Plain& plain : PlainCharacters) {
    if (plain.ch == ch) {
      chars->assign(1, plain.plain);
      return true;
    }
  }
  static Transliteration transliteration;
  return transliteration.Convert(ch, chars);
}

}  // namespace regform
