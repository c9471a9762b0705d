// The check after an unclean end, in plain terminal lines.
#include "check/unclean_end.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "check/database_check.h"
#include "check/database_repair.h"

namespace regform {
namespace {

// Asks until one of `choices` is answered (the first letter of the line, in
// either case; an empty line takes the default). The end of the input is
// taken for quitting.
char Ask(std::FILE* in, std::FILE* out, const char* question, const char* choices,
         char default_choice) {
  for (;;) {
    std::fprintf(out, "%s ", question);
    std::fflush(out);
    char line[80];
    if (std::fgets(line, sizeof line, in) == nullptr) {
      std::fputc('\n', out);
      return 'q';
    }
    bool whole_line = std::strchr(line, '\n') != nullptr;
    while (!whole_line) {  // the rest of a long answer is not looked at
      char rest[80];
      if (std::fgets(rest, sizeof rest, in) == nullptr) break;
      whole_line = std::strchr(rest, '\n') != nullptr;
    }
    const char* at = line;
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '\n' || *at == '\0') return default_choice;
    const char answer = static_cast<char>(std::tolower(static_cast<unsigned char>(*at)));
    if (std::strchr(choices, answer) != nullptr) return answer;
  }
}

// Ask, with the database given back while the person answers (no program
// holds it while it waits for a person), and taken again, exclusively,
// afterwards; a database that cannot be taken again is quit.
char AskGivingBack(Platform& platform, std::FILE* in, std::FILE* out, const char* question,
                   const char* choices, char default_choice) {
  if (platform.guard != nullptr) platform.guard->Give();
  const char answer = Ask(in, out, question, choices, default_choice);
  if (platform.guard != nullptr) {
    SayingWait wait("regform", out);
    if (platform.guard->Take(LockMode::Exclusive, &wait) != LockOutcome::Taken) return 'q';
  }
  return answer;
}

// The check's and the repair's progress on one terminal line, written over
// a few times a second once the work has run longer than a moment; the line
// is ended when the work is done.
class LineProgress final : public CheckProgress {
 public:
  explicit LineProgress(std::FILE* out) : out_(out), start_(Clock::now()), shown_at_(start_) {}
  void Step(const char* work, int64_t done, int64_t total) override {
    const Clock::time_point now = Clock::now();
    if (now - start_ < FirstShowAfter) return;
    if (work_ == work && now - shown_at_ < ShowEvery && done != total) return;
    work_ = work;
    shown_at_ = now;
    shown_ = true;
    char line[96];
    if (total > 0) {
      std::snprintf(line, sizeof line, "regform: %s: %lld of %lld records", work,
                    static_cast<long long>(done), static_cast<long long>(total));
    } else {
      std::snprintf(line, sizeof line, "regform: %s...", work);
    }
    std::fprintf(out_, "\r%-72s", line);
    std::fflush(out_);
  }
  void Finish() {
    if (shown_) std::fputc('\n', out_);
    shown_ = false;
    start_ = shown_at_ = Clock::now();
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds FirstShowAfter{300};
  static constexpr std::chrono::milliseconds ShowEvery{200};

  std::FILE* out_;
  Clock::time_point start_, shown_at_;
  std::string work_;
  bool shown_ = false;
};

}  // namespace

void SayStartAgain(std::FILE* out, bool space) {
  std::fprintf(out, space ? "regform: the disk is full (or a file-size limit was reached): free "
                            "space, then start regform again.\n"
                          : "regform: start regform again to go on with the repair.\n");
}

StartChoice CheckAfterUncleanEnd(Platform& platform, FatalErrorHandler& fatal_error,
                                 const std::string& mark, std::FILE* in, std::FILE* out) {
  std::fprintf(out, "regform: the last run on this database, %s, did not end cleanly.\n",
               mark.c_str());
  std::fprintf(out, "regform: checking the database...\n");
  std::fflush(out);
  LineProgress progress(out);
  DatabaseScan scan = ScanDatabase(*platform.files, &progress);
  progress.Finish();
  if (scan.findings.empty()) {
    std::fprintf(out, "regform: no faults found.\n");
    return StartChoice::GoOn;
  }
  const std::string found = "regform: " + scan.findings.CountText() + " found:";
  PrintLines(out, found.c_str(), scan.findings.Lines());
  const char choice =
      AskGivingBack(platform, in, out,
                    "Repair them (r), go on without repairing (g) or quit (q)? [r]", "rgq", 'r');
  if (choice != 'r') return choice == 'g' ? StartChoice::GoOnPastFaults : StartChoice::Quit;

  std::fprintf(out, "regform: repairing...\n");
  std::fflush(out);
  // The repair starts from the check's scan where no other program changed
  // the files while the question waited; otherwise it scans them anew.
  const bool unchanged = platform.guard == nullptr || !platform.guard->changed();
  const RepairOutcome outcome =
      unchanged ? RepairWithOwnMemory(platform, fatal_error, std::move(scan), &progress)
                : RepairWithOwnMemory(platform, fatal_error, &progress);
  progress.Finish();
  PrintLines(out, "Changes made:", outcome.changes);
  if (outcome.stopped_by != 0) {
    std::fprintf(out, "regform: the repair was stopped by a file error: %s\n",
                 std::strerror(outcome.stopped_by));
    SayStartAgain(out, IsSpaceError(outcome.stopped_by));
    return StartChoice::Stopped;
  }
  if (outcome.Sound()) {
    std::fprintf(out, "regform: repaired; no faults remain.\n");
    return StartChoice::GoOn;
  }
  PrintLines(out, "Faults remaining:", outcome.problems_after);
  if (!outcome.repairable) {
    std::fprintf(out, "regform: the database cannot be repaired: %s.\n",
                 outcome.not_repairable.c_str());
  }
  return AskGivingBack(platform, in, out, "Go on without repairing (g) or quit (q)? [q]", "gq",
                       'q') == 'g'
             ? StartChoice::GoOnPastFaults
             : StartChoice::Quit;
}

}  // namespace regform
