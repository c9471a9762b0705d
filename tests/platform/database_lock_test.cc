// The database lock on a real directory: readers side by side, one writer
// at a time, a wait that says who holds the database and can be given up;
// the change count by which a program learns of the others' changes; the
// lines by which a program cut short in a change is known (killed between
// commands it leaves nothing to check); one lock for one data file whatever
// directory leads to it; a lock file that is not the program's own refused
// or only read. flock treats two opens of one file as two holders, so most
// cases run within the test's own process; a holder that is killed is a
// child process.
#include "platform/linux/database_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace regform {
namespace {

constexpr const char* Data = "REGISTER.DAT";

LockOutcome OpenAndTake(DatabaseLock& lock, const std::string& directory, LockMode mode,
                        const char* program = "regform") {
  const LockOutcome opened = lock.Open(directory, Data, program, mode == LockMode::Exclusive);
  return opened == LockOutcome::Taken ? lock.Take(mode, nullptr) : opened;
}

// Counts the notices of a wait and gives it up after `give_up_after` of them
// (never with a negative count).
class CountingWait final : public LockWait {
 public:
  explicit CountingWait(int give_up_after = -1) : give_up_after_(give_up_after) {}
  bool StillWaiting(const std::string& who) override {
    holder = who;
    ++notices;
    return give_up_after_ >= 0 && notices >= give_up_after_;
  }
  int notices = 0;
  std::string holder;

 private:
  int give_up_after_;
};

void Kill(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// A child process that takes the database, runs `work` with it and tells
// the parent, then stays until it is killed. When the take or the work
// fails, the child says so and ends, and the parent reaps it and returns -1.
pid_t ChildHolding(const std::string& directory, LockMode mode,
                   const std::function<bool(DatabaseLock&)>& work) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    DatabaseLock lock;
    const bool ok = OpenAndTake(lock, directory, mode) == LockOutcome::Taken && work(lock);
    [[maybe_unused]] ssize_t ignored = write(ready[1], ok ? "1" : "0", 1);
    if (!ok) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = 0;
  const bool told = child > 0 && read(ready[0], &answer, 1) == 1 && answer == '1';
  close(ready[0]);
  if (told) return child;
  if (child > 0) Kill(child);
  return -1;
}

TEST(DatabaseLock, ReadersShareTheDatabaseAndAWriterHasItAlone) {
  TempDir dir;
  dir.Write(Data, "the data");
  DatabaseLock reader, other_reader, writer;
  ASSERT_EQ(OpenAndTake(reader, dir.Path(), LockMode::Shared), LockOutcome::Taken);
  ASSERT_EQ(OpenAndTake(other_reader, dir.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(OpenAndTake(writer, dir.Path(), LockMode::Exclusive), LockOutcome::InUse);
  EXPECT_EQ(writer.holder(), "another program");
  EXPECT_NE(writer.RefusalText("regimport")
                .find("is in use by another program; nothing was "
                      "changed."),
            std::string::npos);
  reader.Give();
  other_reader.Give();
  ASSERT_EQ(writer.Take(LockMode::Exclusive, nullptr), LockOutcome::Taken);
  EXPECT_EQ(reader.Take(LockMode::Shared, nullptr), LockOutcome::InUse);
  writer.Give();
  EXPECT_EQ(reader.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
}

// A program that finds the database held waits: from half a second on it
// is told who holds it a few times a second, and it may give the wait up;
// once the holder gives it back, the wait ends with the database taken.
TEST(DatabaseLock, AWaitSaysWhoHoldsTheDatabaseAndCanBeGivenUp) {
  TempDir dir;
  dir.Write(Data, "the data");
  const pid_t holder = ChildHolding(dir.Path(), LockMode::Exclusive,
                                    [](DatabaseLock& lock) { return lock.BeginChanges() == 0; });
  ASSERT_GT(holder, 0);
  DatabaseLock lock;
  ASSERT_EQ(lock.Open(dir.Path(), Data, "regform", true), LockOutcome::Taken);
  CountingWait giving_up(2);
  EXPECT_EQ(lock.Take(LockMode::Shared, &giving_up), LockOutcome::GivenUp);
  EXPECT_EQ(giving_up.notices, 2);
  EXPECT_EQ(giving_up.holder, "process " + std::to_string(holder) + " (regform)");
  EXPECT_FALSE(lock.held());

  // The holder ends while the patient one waits: the wait ends taken.
  struct EndingHolder final : LockWait {
    explicit EndingHolder(pid_t holder) : holder(holder) {}
    bool StillWaiting(const std::string&) override {
      if (notices++ == 0) Kill(holder);
      return false;
    }
    pid_t holder;
    int notices = 0;
  } patient(holder);
  EXPECT_EQ(lock.Take(LockMode::Shared, &patient), LockOutcome::Taken);
  EXPECT_GE(patient.notices, 1);
}

// Every committed change raises the count in the lock file; the others see
// it at their next Take, a program never sees its own, and a command that
// changed nothing leaves the count as it was.
TEST(DatabaseLock, TheOthersLearnOfEveryChange) {
  TempDir dir;
  dir.Write(Data, "the data");
  DatabaseLock writer, reader;
  ASSERT_EQ(OpenAndTake(reader, dir.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_TRUE(reader.changed()) << "nothing is known at the first Take";
  reader.Give();
  ASSERT_EQ(OpenAndTake(writer, dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  ASSERT_EQ(writer.BeginChanges(), 0);
  ASSERT_EQ(writer.EndChanges(true), 0);
  writer.Give();

  const struct { bool changed; } commands[] = {{true}, {false}, {true}, {true}};
  ASSERT_EQ(reader.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
  reader.Give();
  for (const auto& command : commands) {
    ASSERT_EQ(writer.Take(LockMode::Exclusive, nullptr), LockOutcome::Taken);
    EXPECT_FALSE(writer.changed()) << "its own change";
    ASSERT_EQ(writer.BeginChanges(), 0);
    ASSERT_EQ(writer.EndChanges(command.changed), 0);
    writer.Give();
    ASSERT_EQ(reader.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
    EXPECT_EQ(reader.changed(), command.changed);
    reader.Give();
  }
}

// A writer killed in the middle of a change leaves its line in the state
// C: the next program knows the database is to be checked, and who was cut
// short. Killed between commands, it leaves nothing to check. A check that
// found nothing (or a repair) clears the line; faults let stand stay as U.
TEST(DatabaseLock, AProgramCutShortInAChangeIsKnown) {
  TempDir dir;
  dir.Write(Data, "the data");
  const pid_t between = ChildHolding(dir.Path(), LockMode::Exclusive, [](DatabaseLock& lock) {
    const bool ok = lock.BeginChanges() == 0 && lock.EndChanges(true) == 0;
    lock.Give();
    return ok;
  });
  ASSERT_GT(between, 0);
  Kill(between);
  DatabaseLock lock;
  ASSERT_EQ(OpenAndTake(lock, dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  EXPECT_FALSE(lock.cut_short().found);
  lock.Give();

  const pid_t changing = ChildHolding(dir.Path(), LockMode::Exclusive,
                                      [](DatabaseLock& lock) { return lock.BeginChanges() == 0; });
  ASSERT_GT(changing, 0);
  Kill(changing);
  ASSERT_EQ(lock.Take(LockMode::Exclusive, nullptr), LockOutcome::Taken);
  EXPECT_TRUE(lock.cut_short().found);
  EXPECT_FALSE(lock.cut_short().unchecked_only);
  EXPECT_EQ(lock.cut_short().who, "process " + std::to_string(changing) + " (regform)");

  ASSERT_EQ(lock.KeepUnchecked(), 0);
  lock.Give();
  ASSERT_EQ(lock.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
  EXPECT_TRUE(lock.cut_short().found);
  EXPECT_TRUE(lock.cut_short().unchecked_only);
  lock.Give();
  ASSERT_EQ(lock.Take(LockMode::Exclusive, nullptr), LockOutcome::Taken);
  ASSERT_EQ(lock.ClearCutShort(), 0);
  lock.Give();
  ASSERT_EQ(lock.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
  EXPECT_FALSE(lock.cut_short().found);
}

// What no program of this boot wrote: a line of an earlier boot (a power
// cut took its last state with it), the mark of an earlier version of the
// programs, or content of any other shape, is read as a change cut short,
// and named without a byte of the file.
TEST(DatabaseLock, WhatAnEarlierBootOrVersionLeftIsToBeChecked) {
  const auto line = [](std::string text) {
    text.resize(LockLineLength - 1, ' ');
    return text + "\n";
  };
  const std::string earlier_boot = line("regform lock changes 0000000000000042") +
                                   line("I       4711 00000000000000000000000000000001 regform");
  const struct {
    const char* what;
    std::string content;
    std::string who;
  } cases[] = {
      {"a line of another boot", earlier_boot, "process 4711 (regform)"},
      {"an earlier version's mark", "4711 regform\n", "process 4711 (regform)"},
      {"damaged", "4711 \x1b[2J\n", "an unknown program (its mark is damaged)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write(Data, "the data");
    dir.Write("REGISTER.LCK", c.content);
    DatabaseLock lock;
    ASSERT_EQ(OpenAndTake(lock, dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
    EXPECT_TRUE(lock.cut_short().found);
    EXPECT_EQ(lock.cut_short().who, c.who);
    ASSERT_EQ(lock.ClearCutShort(), 0);
    ASSERT_EQ(lock.BeginChanges(), 0);  // the file is the program's own format from now on
    ASSERT_EQ(lock.EndChanges(true), 0);
    lock.Give();
    DatabaseLock next;
    ASSERT_EQ(OpenAndTake(next, dir.Path(), LockMode::Shared), LockOutcome::Taken);
    EXPECT_FALSE(next.cut_short().found);
  }
}

// A writer's clean end frees its line. While another program has the lock
// file open, the file stays with its count; the last program there takes it
// away, unless a line in it is still in use (a writer cut short).
TEST(DatabaseLock, TheLastCleanEndTakesTheLockFileAway) {
  TempDir dir;
  dir.Write(Data, "the data");
  DatabaseLock writer, reader;
  ASSERT_EQ(OpenAndTake(reader, dir.Path(), LockMode::Shared), LockOutcome::Taken);
  reader.Give();
  ASSERT_EQ(OpenAndTake(writer, dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
  ASSERT_EQ(writer.BeginChanges(), 0);
  ASSERT_EQ(writer.EndChanges(true), 0);
  writer.Give();
  ASSERT_EQ(writer.EndCleanly(), 0);
  const std::string content = dir.Read("REGISTER.LCK");
  ASSERT_EQ(content.size(), 2 * LockLineLength);
  EXPECT_EQ(content.substr(0, ChangeCountAt), "regform lock changes ");
  EXPECT_EQ(content.substr(LockLineLength), std::string(LockLineLength - 1, ' ') + "\n");
  struct stat info;
  ASSERT_EQ(stat((dir / "REGISTER.LCK").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0002, 0u) << "not writable by others";
  ASSERT_EQ(reader.Take(LockMode::Shared, nullptr), LockOutcome::Taken);
  EXPECT_TRUE(reader.changed());
  reader.Give();
  ASSERT_EQ(reader.EndCleanly(), 0);
  EXPECT_EQ(dir.Listing(), "REGISTER.DAT");

  const pid_t cut_short = ChildHolding(dir.Path(), LockMode::Exclusive,
                                       [](DatabaseLock& lock) { return lock.BeginChanges() == 0; });
  ASSERT_GT(cut_short, 0);
  Kill(cut_short);
  DatabaseLock next;
  ASSERT_EQ(OpenAndTake(next, dir.Path(), LockMode::Shared), LockOutcome::Taken);
  next.Give();
  ASSERT_EQ(next.EndCleanly(), 0);
  EXPECT_EQ(dir.Listing(), "REGISTER.DAT REGISTER.LCK") << "the line cut short stays";
}

// A link, a FIFO or a directory under the lock file's name is refused at
// once (a FIFO is never waited on) and left as it is, and so is the file a
// link leads to.
TEST(DatabaseLock, OnlyARegularLockFileIsTaken) {
  TempDir dir, elsewhere;
  elsewhere.Write("secret", "not the database's");
  const struct {
    const char* what;
    std::function<void()> plant;
    int error;
    const char* said;
  } cases[] = {
      {"a link",
       [&] {
         ASSERT_EQ(symlink((elsewhere / "secret").c_str(), (dir / "REGISTER.LCK").c_str()), 0);
       },
       SymbolicLink, "a symbolic link, not followed"},
      {"a link to nothing",
       [&] { ASSERT_EQ(symlink((elsewhere / "none").c_str(), (dir / "REGISTER.LCK").c_str()), 0); },
       SymbolicLink, "a symbolic link, not followed"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo((dir / "REGISTER.LCK").c_str(), 0600), 0); },
       NotRegularFile, "not a regular file"},
      {"a directory", [&] { ASSERT_EQ(mkdir((dir / "REGISTER.LCK").c_str(), 0700), 0); },
       NotRegularFile, "not a regular file"},
  };
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    for (bool writer : {true, false}) {
      DatabaseLock lock;
      // A directory opened for writing (as every program tries first) fails
      // with the system's own error.
      const bool system_error = std::string(c.what) == "a directory";
      EXPECT_EQ(lock.Open(dir.Path(), Data, "regcheck", writer), LockOutcome::Failed);
      if (system_error) continue;
      EXPECT_EQ(lock.error(), c.error);
      EXPECT_EQ(lock.RefusalText("regcheck"), "regcheck: cannot lock the database in " +
                                                  std::string(real) + " (REGISTER.LCK: " + c.said +
                                                  ")");
    }
    EXPECT_EQ(dir.Listing(), "REGISTER.LCK");
    EXPECT_EQ(elsewhere.Read("secret"), "not the database's");
    EXPECT_EQ(elsewhere.Listing(), "secret");
    std::filesystem::remove(dir / "REGISTER.LCK");
  }
}

// Another user's lock file is only read: the program that would change the
// database is a reader of it. (Giving a file away takes root.)
TEST(DatabaseLock, AnotherUsersLockFileIsOnlyRead) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the lock file to another user needs root";
  TempDir dir;
  dir.Write(Data, "the data");
  dir.Write("REGISTER.LCK", "4711 regform\n");
  ASSERT_EQ(chown((dir / "REGISTER.LCK").c_str(), 65534, 65534), 0);
  DatabaseLock writer;
  ASSERT_EQ(writer.Open(dir.Path(), Data, "regform", true), LockOutcome::Taken);
  EXPECT_FALSE(writer.writable());
  ASSERT_EQ(writer.Take(LockMode::Exclusive, nullptr), LockOutcome::Taken);
  EXPECT_EQ(writer.cut_short().who, "process 4711 (regform)");
  EXPECT_EQ(writer.BeginChanges(), EBADF);
  writer.Give();
  EXPECT_EQ(dir.Read("REGISTER.LCK"), "4711 regform\n");
}

// Directories that hold links to one data file (a symbolic link, a hard
// link under another spelling of its name) share its lock; a copy is
// another database.
TEST(DatabaseLock, OneDataFileIsLockedWhateverDirectoryLeadsToIt) {
  TempDir home, symbolic, hard, copy;
  home.Write(Data, "the data");
  ASSERT_EQ(symlink((home / Data).c_str(), (symbolic / Data).c_str()), 0);
  ASSERT_EQ(link((home / Data).c_str(), (hard / "register.dat").c_str()), 0);
  copy.Write(Data, "the data");

  DatabaseLock writer;
  ASSERT_EQ(OpenAndTake(writer, home.Path(), LockMode::Exclusive), LockOutcome::Taken);
  for (const TempDir* dir : {&symbolic, &hard}) {
    for (LockMode mode : {LockMode::Exclusive, LockMode::Shared}) {
      DatabaseLock other;
      EXPECT_EQ(OpenAndTake(other, dir->Path(), mode), LockOutcome::InUse) << dir->Path();
    }
  }
  DatabaseLock elsewhere;
  EXPECT_EQ(OpenAndTake(elsewhere, copy.Path(), LockMode::Exclusive), LockOutcome::Taken);
  writer.Give();
  DatabaseLock reader, other_reader;
  ASSERT_EQ(OpenAndTake(reader, symbolic.Path(), LockMode::Shared), LockOutcome::Taken);
  ASSERT_EQ(OpenAndTake(other_reader, hard.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(writer.Take(LockMode::Exclusive, nullptr), LockOutcome::InUse);
}

// A first start finds no data file: the lock file stands for it while the
// database is made, another program that sees the new data file meanwhile
// waits for that, and the maker then moves the lock to the data file. A
// data file name that leads nowhere is refused to a writer, which would
// make a file there that no lock covers.
TEST(DatabaseLock, TheMakerOfADatabaseHasItUntilItIsMade) {
  TempDir home;
  DatabaseLock maker;
  ASSERT_EQ(OpenAndTake(maker, home.Path(), LockMode::Exclusive), LockOutcome::Taken);
  home.Write(Data, "made");
  DatabaseLock other;
  EXPECT_EQ(OpenAndTake(other, home.Path(), LockMode::Shared), LockOutcome::InUse);
  EXPECT_EQ(other.holder(), "a program making the database");
  ASSERT_EQ(maker.CoverDataFile(), LockOutcome::Taken);
  EXPECT_EQ(other.Take(LockMode::Shared, nullptr), LockOutcome::InUse);
  maker.Give();
  EXPECT_EQ(other.Take(LockMode::Shared, nullptr), LockOutcome::Taken);

  TempDir dangling;
  ASSERT_EQ(symlink((home / "none").c_str(), (dangling / Data).c_str()), 0);
  DatabaseLock refused;
  EXPECT_EQ(refused.Open(dangling.Path(), Data, "regform", true), LockOutcome::Failed);
  EXPECT_NE(refused.RefusalText("regform").find("(REGISTER.DAT: No such file or directory)"),
            std::string::npos);
  EXPECT_EQ(dangling.Listing(), Data);
}

TEST(DatabaseLock, AMissingDirectoryFails) {
  TempDir dir;
  DatabaseLock lock;
  EXPECT_EQ(lock.Open(dir / "missing", Data, "regcheck", true), LockOutcome::Failed);
  EXPECT_EQ(lock.error(), ENOENT);
  EXPECT_EQ(lock.BeginChanges(), EBADF) << "nothing held, nothing marked";
  EXPECT_EQ(DatabaseLock::MarkFailureText("regcheck", EBADF),
            "regcheck: cannot mark the database in use (REGISTER.LCK: Bad file descriptor)");
  EXPECT_EQ(lock.RefusalText("regcheck"), "regcheck: cannot lock the database in " +
                                              (dir / "missing") +
                                              " (REGISTER.LCK: No such file or directory)");
}

}  // namespace
}  // namespace regform
