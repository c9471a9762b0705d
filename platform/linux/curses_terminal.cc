// The curses front end. Every cell is drawn as the glyph of its code page
// 437 code that the locale's charset allows (terminal_glyphs.h): in a UTF-8
// locale its Unicode character, otherwise a line-drawing character of the
// terminal, a character of the locale's charset or a plain one. Colours
// follow the PC's numbering (blue 1, red 4, ...), mapped to curses' (red 1,
// blue 4, ...); with NO_COLOR set (and not empty) there are none, bright
// text is bold and a coloured background reversed. A copy of what the
// terminal shows lets Show redraw only changed cells.
#include "platform/linux/curses_terminal.h"

#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/key_mapping.h"

namespace regform {

static_assert(curses_key::Down == KEY_DOWN && curses_key::Up == KEY_UP &&
              curses_key::Left == KEY_LEFT && curses_key::Right == KEY_RIGHT &&
              curses_key::Home == KEY_HOME && curses_key::Backspace == KEY_BACKSPACE &&
              curses_key::F0 == KEY_F0 && curses_key::Delete == KEY_DC &&
              curses_key::Insert == KEY_IC && curses_key::PageDown == KEY_NPAGE &&
              curses_key::PageUp == KEY_PPAGE && curses_key::Enter == KEY_ENTER &&
              curses_key::KeypadA1 == KEY_A1 && curses_key::KeypadA3 == KEY_A3 &&
              curses_key::KeypadB2 == KEY_B2 && curses_key::KeypadC1 == KEY_C1 &&
              curses_key::KeypadC3 == KEY_C3 && curses_key::BackTab == KEY_BTAB &&
              curses_key::End == KEY_END && curses_key::Resize == KEY_RESIZE);

namespace {

constexpr int KeyWaitMilliseconds = 200;
// A paste arrives in one go; one whose end marker has not come after this
// many quiet key waits (a second) is taken as ended, so that a lost marker
// never leaves the keys inert.
constexpr int PasteEndAfterQuietWaits = 5;
constexpr int DefaultEscDelay = 50;

// PC colour number (0..7) -> curses colour.
constexpr short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

volatile sig_atomic_t termination_signal = 0;
termios saved_terminal_modes;
bool have_saved_modes = false;

void NoteTermination(int signal_number) {
  termination_signal = signal_number;
}

// A crash: put the terminal back as well as a signal handler safely can,
// then let the signal take its normal course.
void RestoreOnCrash(int signal_number) {
  static const char reset[] = "\033[0m\033[?25h\033[?2004l\033[?1049l\r\n";
  [[maybe_unused]] ssize_t ignored = write(STDOUT_FILENO, reset, sizeof reset - 1);
  if (have_saved_modes) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal_modes);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void InstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = NoteTermination;  // no SA_RESTART: the key wait wakes up
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = RestoreOnCrash;
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    sigaction(signal_number, &action, nullptr);
  }
}

// True when the locale's charset has the character (and reads it back as
// the same one).
bool CharsetHas(char32_t ch) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t size = std::wcrtomb(bytes, wchar_t(ch), &state);
  if (size == size_t(-1)) return false;
  wchar_t back = 0;
  state = std::mbstate_t{};
  return std::mbrtowc(&back, bytes, size, &state) == size && char32_t(back) == ch;
}

[[noreturn]] void RefuseTerminal(const char* why) {
  const char* term = std::getenv("TERM");
  std::fprintf(stderr, "regform: cannot drive this terminal (TERM=%s)%s\n",
               term != nullptr ? term : "", why);
  std::exit(1);
}

}  // namespace

// The form would come out as garbage on a terminal that cannot place the
// cursor.
void RefuseUnusableTerminal() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) RefuseTerminal("");
  const char* move_to = tigetstr("cup");
  const bool places =
      move_to != nullptr && move_to != reinterpret_cast<char*>(-1) && tigetflag("hc") <= 0;
  del_curterm(cur_term);
  if (!places) RefuseTerminal(", which cannot place the cursor");
}

namespace {

bool InputHungUp() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

bool HaveTerminal() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

CursesTerminal::~CursesTerminal() {
  Restore();
}

void CursesTerminal::Start() {
  // The terminal is taken to speak the locale's charset, as every other
  // full-screen program takes it; typed text is decoded in it too.
  std::setlocale(LC_ALL, "");
  const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  for (int code = 0; code < 256; ++code)
    glyphs_[code] = ChooseGlyph(uint8_t(code), utf8, CharsetHas);
  RefuseUnusableTerminal();
  have_saved_modes = tcgetattr(STDIN_FILENO, &saved_terminal_modes) == 0;
  if (newterm(nullptr, stdout, stdin) == nullptr) RefuseTerminal("");
  started_ = true;
  if (std::getenv("ESCDELAY") == nullptr) set_escdelay(DefaultEscDelay);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  input_wait_ = KeyWaitMilliseconds;
  timeout(input_wait_);
  size_t count = 0;
  const KeySequence* sequences = ExtraKeySequences(&count);
  for (size_t i = 0; i < count; ++i) {
    if (key_defined(sequences[i].sequence) == 0) {
      define_key(sequences[i].sequence, sequences[i].curses_code);
    }
  }
  // Pasted text comes between two markers, so that it can be told from
  // typed keys.
  define_key(PasteBeginSequence, curses_key::PasteBegin);
  define_key(PasteEndSequence, curses_key::PasteEnd);
  std::fputs(BracketedPasteOn, stdout);
  std::fflush(stdout);
  SetUpColours();
  InstallSignalHandlers();
  shown_valid_ = false;
}

void CursesTerminal::Restore() {
  if (started_ && !isendwin()) {
    curs_set(1);
    endwin();
    std::fputs(BracketedPasteOff, stdout);
    std::fflush(stdout);
  }
}

void CursesTerminal::SetUpColours() {
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') {
    colours_ = false;
    return;
  }
  colours_ = has_colors() && start_color() == OK;
  if (!colours_) return;
  sixteen_colours_ = COLORS >= 16 && COLOR_PAIRS > 128;
  if (sixteen_colours_) {
    for (int text = 0; text < 16; ++text) {
      const short fore = short(CursesColour[text & 7] + ((text & 8) != 0 ? 8 : 0));
      for (int back = 0; back < 8; ++back)
        init_pair(short(1 + text * 8 + back), fore, CursesColour[back]);
    }
    return;
  }
  if (COLOR_PAIRS < 64) {
    colours_ = false;
    return;
  }
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  bool bold = false;
  for (int text = 0; text < 8; ++text) {
    for (int back = 0; back < 8; ++back) {
      const short pair = ColourPair(text, back, &bold);
      if (pair != 0) init_pair(pair, CursesColour[text], CursesColour[back]);
    }
  }
}

// With 16 colours every combination has its own pair. With 8, the bright
// colours are their dark ones in bold; pair 0 (which cannot be changed) is
// light grey on black, and black on black takes the slot that frees.
short CursesTerminal::ColourPair(int text_colour, int back_colour, bool* bold) const {
  if (sixteen_colours_) {
    *bold = false;
    return short(1 + text_colour * 8 + back_colour);
  }
  *bold = (text_colour & 8) != 0;
  const int text = text_colour & 7;
  if (text == 7 && back_colour == 0) return 0;
  if (text == 0 && back_colour == 0) return 7 * 8;
  return short(text * 8 + back_colour);
}

void CursesTerminal::DrawCell(int column, int line, const Cell& cell) {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (colours_) {
    bool bold = false;
    pair = ColourPair(cell.text_colour & 15, cell.back_colour & 7, &bold);
    if (bold) attributes |= A_BOLD;
  } else {
    if ((cell.text_colour & 8) != 0) attributes |= A_BOLD;
    if (cell.back_colour != 0) attributes |= A_REVERSE;
  }
  const Glyph& glyph = glyphs_[cell.ch];
  if (glyph.line_letter != 0) {
    mvaddch(line - 1, column - 1, NCURSES_ACS(glyph.line_letter) | attributes | COLOR_PAIR(pair));
    return;
  }
  const wchar_t text[2] = {wchar_t(glyph.character), L'\0'};
  cchar_t shown;
  setcchar(&shown, text, attributes, pair, nullptr);
  mvadd_wch(line - 1, column - 1, &shown);
}

bool CursesTerminal::TooSmall() const {
  return LINES < ScreenLines || COLS < ScreenColumns;
}

void CursesTerminal::ShowSizeNote() {
  shown_valid_ = false;
  erase();
  attrset(A_NORMAL);
  char line[96];
  std::snprintf(line, sizeof line, "regform needs a window of at least %d x %d.", ScreenColumns,
                ScreenLines);
  mvaddnstr(0, 0, line, COLS);
  std::snprintf(line, sizeof line, "This one is %d x %d: please make it larger.", COLS, LINES);
  mvaddnstr(LINES > 1 ? 1 : 0, 0, line, COLS);
  refresh();
}

void CursesTerminal::Show(const Console& console) {
  if (!started_) return;
  if (console.BellCount() != bells_rung_) {
    bells_rung_ = console.BellCount();
    beep();
  }
  if (TooSmall()) {
    ShowSizeNote();
    return;
  }
  if (!shown_valid_) clear();
  for (int line = 1; line <= ScreenLines; ++line) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const Cell& cell = console.At(column, line);
      Cell& shown = shown_[line - 1][column - 1];
      if (shown_valid_ && shown == cell) continue;
      DrawCell(column, line, cell);
      shown = cell;
    }
  }
  shown_valid_ = true;
  move(console.CursorLine() - 1, console.CursorColumn() - 1);
  refresh();
}

void CursesTerminal::CheckTermination() {
  if (termination_signal == 0) return;
  static bool terminating = false;
  if (!terminating) {
    terminating = true;
    if (on_termination_) on_termination_();
  }
  Restore();
  std::exit(0);
}

void CursesTerminal::Queue(uint8_t code) {
  queue_[(queue_head_ + queue_size_) % QueueCapacity] = code;
  ++queue_size_;
}

// curses hands over an Esc alone only after waiting the escape delay for
// more; an Esc with input already behind it is the start of a key sequence
// the terminal description does not know (or an Alt-key). Taken for the Esc
// key it would end the program, so the whole sequence is dropped instead:
// a CSI sequence up to its final byte, an OSC string up to BEL or ST, an SS3
// sequence's one character, or the one character of an Alt-key.
bool CursesTerminal::SwallowUnknownSequence() {
  timeout(0);
  wint_t next = 0;
  bool sequence = get_wch(&next) != ERR;
  if (sequence && (next == '[' || next == ']' || next == 'O')) {
    const wint_t introducer = next;
    for (int i = 0; i < 64 && get_wch(&next) != ERR; ++i) {
      if (introducer == '[' && next >= 0x40 && next <= 0x7E) break;
      if (introducer == ']' && (next == 7 || next == '\\')) break;
      if (introducer == 'O') break;
    }
  }
  timeout(input_wait_);
  return sequence;
}

bool CursesTerminal::ReadInput() {
  wint_t ch = 0;
  const int result = get_wch(&ch);
  if (result == ERR) {
    if (InputHungUp()) termination_signal = SIGHUP;
    if (pasting_ && ++quiet_waits_ >= PasteEndAfterQuietWaits) pasting_ = false;
    return false;
  }
  quiet_waits_ = 0;
  if (result == KEY_CODE_YES && ch == KEY_RESIZE) {
    shown_valid_ = false;
    return false;
  }
  if (result == KEY_CODE_YES && (ch == curses_key::PasteBegin || ch == curses_key::PasteEnd)) {
    pasting_ = ch == curses_key::PasteBegin;
    return false;
  }
  // Within pasted text only characters count: a key sequence in it (which
  // curses decodes as a key) and every control character are dropped.
  if (pasting_) {
    const PcKey key = result == OK ? MapPastedCharacter(char32_t(ch)) : PcKey{};
    return QueueKey(key);
  }
  if (result == OK && ch == 27 && SwallowUnknownSequence()) return false;
  const PcKey key = result == KEY_CODE_YES ? MapCursesKey(int(ch)) : MapCharacter(char32_t(ch));
  return QueueKey(key);
}

bool CursesTerminal::QueueKey(const PcKey& key) {
  if (key.count == 0) return false;
  if (queue_size_ + key.count > QueueCapacity) {
    beep();  // typed far ahead: this key is dropped
    return false;
  }
  for (int i = 0; i < key.count; ++i) Queue(key.codes[i]);
  return true;
}

// The scan code of an extended key goes out at once; other keys wait while
// the window is too small to show the form.
bool CursesTerminal::CodeReady() const {
  return queue_size_ > 0 && (second_code_due_ || !TooSmall());
}

bool CursesTerminal::KeyWaiting() {
  CheckTermination();
  if (CodeReady()) return true;
  Show(console_);
  input_wait_ = 0;
  timeout(input_wait_);
  while (ReadInput()) {
  }
  input_wait_ = KeyWaitMilliseconds;
  timeout(input_wait_);
  CheckTermination();
  return CodeReady();
}

uint8_t CursesTerminal::ReadKey() {
  for (;;) {
    CheckTermination();
    if (CodeReady()) {
      const uint8_t code = queue_[queue_head_];
      queue_head_ = (queue_head_ + 1) % QueueCapacity;
      --queue_size_;
      second_code_due_ = !second_code_due_ && code == 0;
      return code;
    }
    Show(console_);
    ReadInput();
  }
}

}  // namespace regform
