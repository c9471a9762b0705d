// Progress of long maintenance work (an index rebuild, a dump, a load) on
// screen line 25: once the work has run longer than a moment, line 25 shows
// how many records are done of how many ("Rebuilding index: 12000 of
// 1000000"), brought up to date a few times a second and handed to the
// terminal when there is one. When the work ends, line 25 gets back exactly
// what it showed before, so the messages of the work are not disturbed.
//
// The clock is read through the platform only every ClockInterval records,
// so that a record costs one increment and one compare.
#pragma once

#include <cstdint>

#include "form/form_app.h"
#include "platform/console.h"

namespace regform {

class WorkProgress {
 public:
  static constexpr int ClockInterval = 64;   // records between clock reads
  static constexpr int FirstShowAfter = 30;  // hundredths of a second of work
  static constexpr int UpdateInterval = 25;  // hundredths between updates

  WorkProgress(FormApp& app, const char* label, int64_t total);

  // Called after each record; done is the number of records done so far.
  void Advance(int64_t done) {
    if (++records_since_clock_ < ClockInterval) return;
    records_since_clock_ = 0;
    CheckClock(done);
  }
  // Puts line 25 back as it was before the progress was first shown.
  void Finish();

  bool Shown() const { return shown_; }

 private:
  static constexpr int StatusLine = 25;
  static constexpr int SavedColumns = 79;  // column 80 of line 25 is never written

  void CheckClock(int64_t done);
  int Elapsed() const;  // hundredths of a second since the start
  void Show(int64_t done);
  void Refresh();

  FormApp& app_;
  const char* label_;
  int64_t total_;
  int start_ = 0;  // hundredths since midnight
  int last_shown_at_ = 0;
  int records_since_clock_ = 0;
  bool shown_ = false;

  // Line 25, the colours and the cursor before the first progress text.
  Cell saved_line_[SavedColumns];
  int saved_text_colour_ = 0;
  int saved_back_colour_ = 0;
  int saved_column_ = 1;
  int saved_line_number_ = 1;
};

}  // namespace regform
