#include "form/progress.h"

#include <cstdio>

namespace regform {

namespace {

// 8,640,000: added back when the clock has wrapped past midnight.
constexpr int HundredthsPerDay = 24 * 60 * 60 * 100;

int HundredthsOfDay(const TimeOfDay& t) {
  // For example, 10:05:03.07 gives ((10*60+5)*60+3)*100+7 = 3630307.
  return ((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths;
}

}  // namespace

WorkProgress::WorkProgress(FormApp& app, const char* label, int64_t total)
    : app_(app), label_(label), total_(total) {
  start_ = HundredthsOfDay(app_.platform->clock->Now());
}

// Work that runs past midnight sees the clock start again from 0.
int WorkProgress::Elapsed() const {
  int elapsed = HundredthsOfDay(app_.platform->clock->Now()) - start_;
  // For example, a start at 23:59:59.90 (8639990) and now 00:00:00.20 (20) give -8639970 + 8640000
  // = 30.
  return elapsed < 0 ? elapsed + HundredthsPerDay : elapsed;
}

void WorkProgress::CheckClock(int64_t done) {
  int elapsed = Elapsed();
  // The first showing waits 30 hundredths of work; later ones wait 25 since the last showing.
  if (!shown_ && elapsed < FirstShowAfter) return;
  if (shown_ && elapsed - last_shown_at_ < UpdateInterval) return;
  last_shown_at_ = elapsed;
  Show(done);
}

void WorkProgress::Show(int64_t done) {
  Console& console = *app_.platform->console;
  // Saving only on the first showing means Finish restores the line from before the progress, not
  // an earlier count.
  if (!shown_) {
    for (int column = 1; column <= SavedColumns; ++column) {
      saved_line_[column - 1] = console.At(column, StatusLine);
    }
    saved_text_colour_ = console.TextColour();
    saved_back_colour_ = console.BackgroundColour();
    saved_column_ = console.WhereX();
    saved_line_number_ = console.WhereY();
    shown_ = true;
  }
  // The count, then blanks to column 79, so that nothing of what the line
  // showed before runs on behind it.
  char text[SavedColumns + 1];
  int length = std::snprintf(text, sizeof text, "%s: %lld of %lld", label_,
                             static_cast<long long>(done), static_cast<long long>(total_));
  if (length < 0) length = 0;
  // A text longer than 79 (snprintf cut it short) gets no padding; only 79 characters are written,
  // so no terminator is needed.
  for (int i = length < SavedColumns ? length : SavedColumns; i < SavedColumns; ++i) text[i] = ' ';
  console.GotoXY(1, StatusLine);
  console.Write(reinterpret_cast<const uint8_t*>(text), SavedColumns);
  Refresh();
}

void WorkProgress::Finish() {
  if (!shown_) return;
  Console& console = *app_.platform->console;
  for (int column = 1; column <= SavedColumns; ++column) {
    const Cell& cell = saved_line_[column - 1];
    console.SetTextColour(cell.text_colour);
    console.SetBackgroundColour(cell.back_colour);
    console.GotoXY(column, StatusLine);
    console.Write(cell.ch);
  }
  console.SetTextColour(saved_text_colour_);
  console.SetBackgroundColour(saved_back_colour_);
  console.GotoXY(saved_column_, saved_line_number_);
  // Cleared so that a later Show saves the line afresh.
  shown_ = false;
  Refresh();
}

void WorkProgress::Refresh() {
  if (app_.platform->display != nullptr) app_.platform->display->Show(*app_.platform->console);
}

}  // namespace regform
