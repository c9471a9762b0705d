// The small Linux services: program end (restore, notes, exit code), the
// speaker's bell, the clock and the heap.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "platform/linux/clock.h"
#include "platform/linux/heap.h"
#include "platform/linux/program_end.h"
#include "platform/linux/speaker.h"

namespace regform {
namespace {

// What the child left behind; exit_code stays -1 when the child did not exit normally, for
// instance when a signal ended it.
struct ChildResult {
  std::string output;  // standard output
  std::string errors;  // standard error
  int exit_code;
};

// Reads until end of file or an error, then closes the descriptor. End of file comes only after
// every copy of the pipe's write end is closed.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

// Runs `body` in a child process with its standard output and standard
// error each into a pipe (what it writes fits in the pipes).
template <typename Body>
ChildResult RunInChild(Body body) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  // Flushing before fork keeps output still buffered in this process from being written a second
  // time by the child.
  fflush(stdout);
  fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    body();
    // _exit skips the stdio flush and exit handlers inherited from the test process; 99 shows that
    // body returned.
    _exit(99);  // body must not return
  }
  // Without closing the parent's write ends, ReadAll would never see end of file.
  close(out[1]);
  close(err[1]);
  // Standard output is drained before standard error, so a child that fills the error pipe would
  // block while the parent waits on the other; hence the rule that the output fits in the pipes.
  ChildResult result{ReadAll(out[0]), ReadAll(err[0]), -1};
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

// The expected text fixes the order: the restore hook, then each note on its own line, and the
// buffered standard output still reaches the pipe at the end.
TEST(LinuxProgramEnd, RestoresThenPrintsTheNotesThenExits) {
  const ChildResult result = RunInChild([] {
    LinuxProgramEnd end;
    end.SetRestoreHook([] { std::fputs("[restored]\n", stderr); });
    std::fputs("kept in the buffer until the end\n", stdout);
    end.LeaveNote("Vorla Access Error");
    end.LeaveNote("1003 \xC9\xCD\xBB caf\x82");  // box drawing and é in code page 437
    end.Exit(7);
  });
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(result.errors, "[restored]\nVorla Access Error\n1003 ╔═╗ café\n");
  EXPECT_EQ(result.output, "kept in the buffer until the end\n");
}

TEST(LinuxProgramEnd, ExitWithoutNotesPrintsNothing) {
  const ChildResult result = RunInChild([] { LinuxProgramEnd().Exit(0); });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "");
}

class CountingDisplay : public Display {
 public:
  // Records the bell count at each Show, so the list tells whether a show followed each bell at
  // once.
  void Show(const Console& console) override { bells_seen.push_back(console.BellCount()); }
  std::vector<uint64_t> bells_seen;
};

// Two tones give bells_seen of 1 then 2, so Delay and Silence ring and show nothing.
TEST(LinuxSpeaker, EachToneRingsTheBellAndShowsAtOnce) {
  Console console;
  CountingDisplay display;
  LinuxSpeaker speaker(console, &display);
  speaker.Tone(440);
  speaker.Delay(1);
  speaker.Silence();
  speaker.Tone(880);
  EXPECT_EQ(console.BellCount(), 2u);
  EXPECT_EQ(display.bells_seen, (std::vector<uint64_t>{1, 2}));
}

// The clock is read between two system times, so each field may match either one; a minute turning
// over between them still passes.
TEST(LinuxClock, AgreesWithTheSystemsLocalTime) {
  LinuxClock clock;
  const std::time_t before = std::time(nullptr);
  const TimeOfDay now = clock.Now();
  const CalendarDate today = clock.Today();
  const std::time_t after = std::time(nullptr);
  std::tm first{}, last{};
  localtime_r(&before, &first);
  localtime_r(&after, &last);
  EXPECT_GE(now.hundredths, 0);
  EXPECT_LE(now.hundredths, 99);
  EXPECT_TRUE(today.day == first.tm_mday || today.day == last.tm_mday);
  EXPECT_TRUE(today.month == first.tm_mon + 1 || today.month == last.tm_mon + 1);
  EXPECT_TRUE(today.year == first.tm_year + 1900 || today.year == last.tm_year + 1900);
  EXPECT_TRUE(now.hour == first.tm_hour || now.hour == last.tm_hour);
  EXPECT_TRUE(now.minute == first.tm_min || now.minute == last.tm_min);
}

TEST(LinuxHeap, BlocksAreZeroedAndFreeMemoryIsReported) {
  LinuxHeap heap;
  EXPECT_GT(heap.TotalFree(), 63678u);
  const size_t size = 3182;
  auto* block = static_cast<uint8_t*>(heap.Allocate(size));
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(block[i], 0) << i;
  std::free(block);  // the program never frees; the test does not leak
}

}  // namespace
}  // namespace regform
