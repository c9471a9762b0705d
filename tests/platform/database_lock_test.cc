// The database lock on a real directory: one writer at a time, readers
// beside each other but not beside a writer, a refused taker that changes
// nothing, the mark of a run that did not end cleanly, and a lock that dies
// with its holder. flock treats two opens of one file as two holders, so
// most cases run within the test's own process; the killed holder is a
// child process.
#include "platform/linux/database_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace regform {
namespace {

std::string OwnMark() {
  return "process " + std::to_string(getpid()) + " (regform)";
}

TEST(DatabaseLock, OneWriterAtATimeAndTheRefusedOneChangesNothing) {
  TempDir dir;
  DatabaseLock first;
  ASSERT_EQ(first.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  EXPECT_EQ(first.unclean_mark(), "");
  EXPECT_EQ(dir.Listing(), "REGISTER.LCK");

  DatabaseLock second;
  EXPECT_EQ(second.Take(dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(second.holder(), "another process");  // no mark written yet

  ASSERT_EQ(first.MarkInUse("regform"), 0);
  EXPECT_EQ(dir.Read("REGISTER.LCK"), std::to_string(getpid()) + " regform\n");
  struct stat before;
  ASSERT_EQ(stat((dir / "REGISTER.LCK").c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);

  EXPECT_EQ(second.Take(dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(second.holder(), OwnMark());
  EXPECT_FALSE(second.held());
  EXPECT_EQ(dir.Listing(), "REGISTER.LCK");
  EXPECT_EQ(dir.Read("REGISTER.LCK"), std::to_string(getpid()) + " regform\n");

  // A clean end removes the file; the next writer finds no mark.
  ASSERT_EQ(first.EndCleanly(), 0);
  EXPECT_EQ(dir.Listing(), "");
  ASSERT_EQ(second.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  EXPECT_EQ(second.unclean_mark(), "");
}

TEST(DatabaseLock, ReadersShareTheLockButNotWithAWriter) {
  TempDir dir;
  DatabaseLock reader, other_reader, writer;
  ASSERT_EQ(reader.Take(dir.Path(), LockMode::Shared), LockOutcome::Taken);
  ASSERT_EQ(other_reader.Take(dir.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(writer.Take(dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(writer.holder(), "another process");
  other_reader.Release();
  // The reader that made the file removes it at its end.
  reader.Release();
  EXPECT_EQ(dir.Listing(), "");

  ASSERT_EQ(writer.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  ASSERT_EQ(writer.MarkInUse("regcheck"), 0);
  EXPECT_EQ(reader.Take(dir.Path(), LockMode::Shared), LockOutcome::InUse);
  EXPECT_EQ(reader.holder(), "process " + std::to_string(getpid()) + " (regcheck)");
}

// A writer's mark stays when it ends without a clean end; a reader sees it
// but leaves it in place, and a writer that finds it knows the last run did
// not end cleanly and replaces it with its own. While a reader holds the
// lock, the dead writer's mark is not taken for the holder.
TEST(DatabaseLock, AMarkLeftBehindStaysUntilTheNextWriterReplacesIt) {
  TempDir dir;
  {
    DatabaseLock writer;
    ASSERT_EQ(writer.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
    ASSERT_EQ(writer.MarkInUse("regform"), 0);
  }  // given up without a clean end
  const std::string left = dir.Read("REGISTER.LCK");
  ASSERT_EQ(left, std::to_string(getpid()) + " regform\n");

  DatabaseLock reader;
  ASSERT_EQ(reader.Take(dir.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(reader.unclean_mark(), OwnMark());
  dir.Write("REGISTER.LCK", "999999999 regform\n");  // a writer long gone
  DatabaseLock refused;
  EXPECT_EQ(refused.Take(dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(refused.holder(), "another process");
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
  EXPECT_EQ(refused.RefusalText("regimport"),
            "regimport: the database in " + std::string(real) +
                " is in use by another process; nothing was changed. Try again once that has "
                "ended.");
  reader.Release();
  EXPECT_EQ(dir.Read("REGISTER.LCK"), "999999999 regform\n");

  DatabaseLock next;
  ASSERT_EQ(next.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  EXPECT_EQ(next.unclean_mark(), "process 999999999 (regform)");
  // Its own mark replaces the old one whole.
  ASSERT_EQ(next.MarkInUse("regform"), 0);
  EXPECT_EQ(dir.Read("REGISTER.LCK"), std::to_string(getpid()) + " regform\n");
}

TEST(DatabaseLock, AKilledHolderNeverBlocksAndLeavesItsMark) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DatabaseLock lock;
    bool ok = lock.Take(dir.Path(), LockMode::Exclusive) == LockOutcome::Taken &&
              lock.MarkInUse("regform") == 0;
    [[maybe_unused]] ssize_t ignored = write(ready[1], ok ? "1" : "0", 1);
    pause();
    _exit(0);
  }
  char answer = 0;
  ASSERT_EQ(read(ready[0], &answer, 1), 1);
  close(ready[0]);
  close(ready[1]);
  ASSERT_EQ(answer, '1');
  const std::string child_mark = "process " + std::to_string(child) + " (regform)";

  DatabaseLock lock;
  EXPECT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(lock.holder(), child_mark);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  EXPECT_EQ(lock.unclean_mark(), child_mark);
}

// An empty lock file (a writer killed before it wrote its mark, before it
// touched the database) is no sign of an unclean end; anything else in it
// is, even when it cannot be read as a mark.
TEST(DatabaseLock, OnlyAFileWithContentIsAMark) {
  TempDir dir;
  const struct {
    const char* content;
    const char* mark;
  } cases[] = {
      {"", ""},
      {"4711 regform\n", "process 4711 (regform)"},
      {"garbage", "an unknown program"},
  };
  for (const auto& c : cases) {
    dir.Write("REGISTER.LCK", c.content);
    DatabaseLock lock;
    ASSERT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken) << c.content;
    EXPECT_EQ(lock.unclean_mark(), c.mark) << c.content;
  }
}

// A writer that gives the lock up without ever marking it (it ended before
// it changed anything) leaves no empty lock file behind, but an earlier
// writer's mark stays for the next one.
TEST(DatabaseLock, AWriterThatNeverMarkedLeavesOnlyAnEarlierMark) {
  TempDir dir;
  {
    DatabaseLock lock;
    ASSERT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
    EXPECT_EQ(dir.Listing(), "REGISTER.LCK");
  }
  EXPECT_EQ(dir.Listing(), "");
  dir.Write("REGISTER.LCK", "4711 regform\n");
  {
    DatabaseLock lock;
    ASSERT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
    EXPECT_EQ(lock.unclean_mark(), "process 4711 (regform)");
  }
  EXPECT_EQ(dir.Read("REGISTER.LCK"), "4711 regform\n");
}

TEST(DatabaseLock, AMissingDirectoryFails) {
  TempDir dir;
  for (LockMode mode : {LockMode::Exclusive, LockMode::Shared}) {
    DatabaseLock lock;
    EXPECT_EQ(lock.Take(dir / "missing", mode), LockOutcome::Failed);
    EXPECT_EQ(lock.error(), ENOENT);
    EXPECT_EQ(lock.MarkInUse("regcheck"), EBADF) << "no lock taken, no mark";
    EXPECT_EQ(DatabaseLock::MarkFailureText("regcheck", lock.MarkInUse("regcheck")),
              "regcheck: cannot mark the database in use (REGISTER.LCK: Bad file descriptor)");
    EXPECT_EQ(lock.RefusalText("regcheck"), "regcheck: cannot lock the database in " +
                                                (dir / "missing") +
                                                " (REGISTER.LCK: No such file or directory)");
  }
}

}  // namespace
}  // namespace regform
