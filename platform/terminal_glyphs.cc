#include "platform/terminal_glyphs.h"

#include "platform/cp437.h"

namespace regform {
namespace {

constexpr uint8_t FirstBoxCode = 179, LastBoxCode = 218;

// The line-drawing letters of the box-drawing codes 179..218, by the lines
// each joins: x up and down, q left and right, l down and right, k down and
// left, m up and right, j up and left, t up, down and right, u up, down and
// left, v up, left and right, w down, left and right, n all four.
constexpr char LineLetters[] =
    "xuuukku"  // 179 │ ┤ ╡ ╢ ╖ ╕ ╣
    "xkjjjkm"  // 186 ║ ╗ ╝ ╜ ╛ ┐ └
    "vwtqntt"  // 193 ┴ ┬ ├ ─ ┼ ╞ ╟
    "mlvwtqn"  // 200 ╚ ╔ ╩ ╦ ╠ ═ ╬
    "vvwwmml"  // 207 ╧ ╨ ╤ ╥ ╙ ╘ ╒
    "lnnjl";   // 214 ╓ ╫ ╪ ┘ ┌
static_assert(sizeof LineLetters - 1 == LastBoxCode - FirstBoxCode + 1);

// The nearest plain characters of the codes 0..31 and 128..255 (the
// box-drawing codes take theirs from their lines).
constexpr char LowPlain[] =
    " oo*****"   // 0 (blank) ☺ ☻ ♥ ♦ ♣ ♠ •
    "#o#oodd*"   // 8 ◘ ○ ◙ ♂ ♀ ♪ ♫ ☼
    "><|!PS-|"   // 16 ► ◄ ↕ ‼ ¶ § ▬ ↨
    "^v><L-^v";  // 24 ↑ ↓ → ← ∟ ↔ ▲ ▼
constexpr char HighPlain[] =
    "CueaaaaceeeiiiAA"  // 128 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"  // 144 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--//!<>"  // 160 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    ".:#"               // 176 ░ ▒ ▓
    "                "  // 179..218: box drawing
    "                "
    "        "
    "#####"              // 219 █ ▄ ▌ ▐ ▀
    "aBGpSsutFOOd8fen"   // 224 α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><()/~o..vn2# ";  // 240 ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ nbsp
static_assert(sizeof LowPlain - 1 == 32 && sizeof HighPlain - 1 == 128);

}  // namespace

char Cp437LineLetter(uint8_t code) {
  if (code < FirstBoxCode || code > LastBoxCode) return 0;
  return LineLetters[code - FirstBoxCode];
}

char Cp437ToPlain(uint8_t code) {
  if (code < 32) return LowPlain[code];
  if (code == 127) return '^';  // ⌂
  if (code < 128) return char(code);
  switch (Cp437LineLetter(code)) {
    case 0:
      return HighPlain[code - 128];
    case 'x':
      return '|';
    case 'q':
      return '-';
    default:
      return '+';
  }
}

Glyph ChooseGlyph(uint8_t code, bool utf8, bool (*charset_has)(char32_t)) {
  if (code == 0) return Glyph{};
  const char32_t unicode = Cp437ToUnicode(code);
  if (utf8) return Glyph{0, unicode};
  if (const char letter = Cp437LineLetter(code)) return Glyph{letter, U' '};
  if (charset_has(unicode)) return Glyph{0, unicode};
  return Glyph{0, char32_t(Cp437ToPlain(code))};
}

}  // namespace regform
