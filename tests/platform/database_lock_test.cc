// The database lock on a real directory: one writer at a time, readers
// beside each other but not beside a writer, a refused taker that changes
// nothing, the mark of a run that did not end cleanly, and a lock that dies
// with its holder; one lock for one data file whatever directory leads to
// it; a lock file that is not the program's own refused untouched. flock
// treats two opens of one file as two holders, so most cases run within the
// test's own process; the killed holder is a child process.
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

// The lock file, then the data file, as the programs take them.
LockOutcome TakeWithDataFile(DatabaseLock& lock, const TempDir& dir, LockMode mode) {
  const LockOutcome taken = lock.Take(dir.Path(), mode);
  return taken == LockOutcome::Taken ? lock.CoverDataFile("REGISTER.DAT") : taken;
}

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
      {"garbage", "an unknown program (its mark is damaged)"},
      {"4711 \x1b[2J\n", "an unknown program (its mark is damaged)"},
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

// A writer that found an earlier mark and changed nothing a check would
// look at puts that mark back at its end; without one it leaves no file.
TEST(DatabaseLock, AnEndLeavingTheEarlierMarkPutsItBack) {
  TempDir dir;
  const struct {
    const char* earlier;  // null: no lock file
    bool marks;           // the writer marks the database in use first
  } cases[] = {
      {"4711 regform\n", true}, {"4711 regform\n", false}, {"junk", true},
      {nullptr, true},          {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier != nullptr ? c.earlier : "none");
    std::filesystem::remove(dir / "REGISTER.LCK");
    if (c.earlier != nullptr) dir.Write("REGISTER.LCK", c.earlier);
    DatabaseLock lock;
    ASSERT_EQ(lock.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Taken);
    if (c.marks) {
      ASSERT_EQ(lock.MarkInUse("regform"), 0);
    }
    EXPECT_EQ(lock.EndLeavingEarlierMark(), 0);
    EXPECT_FALSE(lock.held());
    if (c.earlier != nullptr) {
      EXPECT_EQ(dir.Read("REGISTER.LCK"), c.earlier);
    } else {
      EXPECT_EQ(dir.Listing(), "");
    }
  }
}

// A link, a FIFO or a directory under the lock file's name is refused at
// once (a FIFO is never waited on) and left as it is, and so is the file a
// link leads to; a refused writer leaves nothing behind.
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
    for (LockMode mode : {LockMode::Exclusive, LockMode::Shared}) {
      DatabaseLock lock;
      // A directory opened for writing fails with the system's own error.
      const bool system_error = mode == LockMode::Exclusive && std::string(c.what) == "a directory";
      EXPECT_EQ(lock.Take(dir.Path(), mode), LockOutcome::Failed);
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

// A writer writes into the lock file, so it must be its own user's; a
// reader only reads it. (Giving a file away takes root.)
TEST(DatabaseLock, AWriterTakesOnlyALockFileOfItsOwnUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the lock file to another user needs root";
  TempDir dir;
  dir.Write("REGISTER.LCK", "4711 regform\n");
  ASSERT_EQ(chown((dir / "REGISTER.LCK").c_str(), 65534, 65534), 0);
  DatabaseLock writer;
  EXPECT_EQ(writer.Take(dir.Path(), LockMode::Exclusive), LockOutcome::Failed);
  EXPECT_EQ(writer.error(), NotOwnFile);
  EXPECT_NE(writer.RefusalText("regform").find("(REGISTER.LCK: owned by another user)"),
            std::string::npos);
  DatabaseLock reader;
  EXPECT_EQ(reader.Take(dir.Path(), LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(reader.unclean_mark(), "process 4711 (regform)");
  reader.Release();
  EXPECT_EQ(dir.Read("REGISTER.LCK"), "4711 regform\n");
}

// Directories that hold links to one data file (a symbolic link, a hard
// link under another spelling of its name) share its lock, through their
// own lock files; a copy is another database. Readers share it too.
TEST(DatabaseLock, OneDataFileIsLockedWhateverDirectoryLeadsToIt) {
  TempDir home, symbolic, hard, copy;
  home.Write("REGISTER.DAT", "the data");
  ASSERT_EQ(symlink((home / "REGISTER.DAT").c_str(), (symbolic / "REGISTER.DAT").c_str()), 0);
  ASSERT_EQ(link((home / "REGISTER.DAT").c_str(), (hard / "register.dat").c_str()), 0);
  copy.Write("REGISTER.DAT", "the data");

  DatabaseLock writer;
  ASSERT_EQ(TakeWithDataFile(writer, home, LockMode::Exclusive), LockOutcome::Taken);
  for (const TempDir* dir : {&symbolic, &hard}) {
    for (LockMode mode : {LockMode::Exclusive, LockMode::Shared}) {
      DatabaseLock other;
      EXPECT_EQ(TakeWithDataFile(other, *dir, mode), LockOutcome::InUse) << dir->Path();
      EXPECT_EQ(other.holder(), "a program working on it through another directory");
      EXPECT_NE(other.RefusalText("regform").find("is in use by a program working on it through "
                                                  "another directory; nothing was changed."),
                std::string::npos);
      other.Release();
    }
    EXPECT_EQ(dir->Listing().find("REGISTER.LCK"), std::string::npos) << "left nothing behind";
  }
  DatabaseLock elsewhere;
  EXPECT_EQ(TakeWithDataFile(elsewhere, copy, LockMode::Exclusive), LockOutcome::Taken);
  elsewhere.Release();

  ASSERT_EQ(writer.EndCleanly(), 0);
  DatabaseLock reader, other_reader;
  ASSERT_EQ(TakeWithDataFile(reader, symbolic, LockMode::Shared), LockOutcome::Taken);
  ASSERT_EQ(TakeWithDataFile(other_reader, hard, LockMode::Shared), LockOutcome::Taken);
  EXPECT_EQ(TakeWithDataFile(writer, home, LockMode::Exclusive), LockOutcome::InUse);
}

// A first start finds no data file: the writer covers the one it makes, and
// from then on another directory that links to it is kept out. A data file
// name that leads nowhere is refused to a writer, which would make a file
// there that no lock covers.
TEST(DatabaseLock, AWriterCoversTheDataFileItMakes) {
  TempDir home, other_dir;
  DatabaseLock writer;
  ASSERT_EQ(writer.Take(home.Path(), LockMode::Exclusive), LockOutcome::Taken);
  ASSERT_EQ(writer.CoverDataFile("REGISTER.DAT"), LockOutcome::Taken);  // none yet
  home.Write("REGISTER.DAT", "made");
  ASSERT_EQ(writer.CoverDataFile("REGISTER.DAT"), LockOutcome::Taken);
  ASSERT_EQ(link((home / "REGISTER.DAT").c_str(), (other_dir / "REGISTER.DAT").c_str()), 0);
  DatabaseLock other;
  EXPECT_EQ(TakeWithDataFile(other, other_dir, LockMode::Exclusive), LockOutcome::InUse);
  other.Release();

  TempDir dangling;
  ASSERT_EQ(symlink((home / "none").c_str(), (dangling / "REGISTER.DAT").c_str()), 0);
  DatabaseLock reader;
  EXPECT_EQ(TakeWithDataFile(reader, dangling, LockMode::Shared), LockOutcome::Taken);
  reader.Release();
  DatabaseLock refused;
  EXPECT_EQ(TakeWithDataFile(refused, dangling, LockMode::Exclusive), LockOutcome::Failed);
  EXPECT_NE(refused.RefusalText("regform").find("(REGISTER.DAT: No such file or directory)"),
            std::string::npos);
  refused.Release();
  EXPECT_EQ(dangling.Listing(), "REGISTER.DAT");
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
