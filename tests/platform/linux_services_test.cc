// The small Linux services: program end (restore, notes, exit code), the
// speaker's bell, the clock and the heap.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

#include "platform/linux/clock.h"
#include "platform/linux/heap.h"
#include "platform/linux/program_end.h"
#include "platform/linux/speaker.h"

namespace regform {
namespace {

struct ChildResult {
  std::string output;
  int exit_code;
};

// Runs `body` in a child process with its standard output into a pipe.
template <typename Body>
ChildResult RunInChild(Body body) {
  int pipe_ends[2];
  EXPECT_EQ(pipe(pipe_ends), 0);
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    close(pipe_ends[1]);
    body();
    _exit(99);  // body must not return
  }
  close(pipe_ends[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(LinuxProgramEnd, RestoresThenPrintsTheNotesThenExits) {
  const ChildResult result = RunInChild([] {
    LinuxProgramEnd end;
    end.SetRestoreHook([] { std::fputs("[restored]\n", stdout); });
    end.LeaveNote("Vorla Access Error");
    end.LeaveNote("1003 \xC9\xCD\xBB caf\x82");  // box drawing and é in code page 437
    end.Exit(7);
  });
  EXPECT_EQ(result.exit_code, 7);
  EXPECT_EQ(result.output, "[restored]\nVorla Access Error\n1003 ╔═╗ café\n");
}

TEST(LinuxProgramEnd, ExitWithoutNotesPrintsNothing) {
  const ChildResult result = RunInChild([] { LinuxProgramEnd().Exit(0); });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
}

class CountingDisplay : public Display {
 public:
  void Show(const Console& console) override { bells_seen.push_back(console.BellCount()); }
  std::vector<uint64_t> bells_seen;
};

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
