// An input read twice: a regular file from where it stood, again and no
// further than the first time; a pipe from the copy kept in a temporary
// file that has no name and leaves nothing behind; an input read once
// makes no copy and cannot be read again.
#include "platform/linux/rereadable_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/support/temp_dir.h"

namespace regform {
namespace {

// Everything the input gives, read `piece` bytes at a time.
std::string ReadAll(RereadableInput& input, size_t piece = 5) {
  std::string text;
  char buffer[64];
  while (const size_t got = input.Read(buffer, piece)) text.append(buffer, got);
  return text;
}

// TMPDIR pointed at a directory of the test's own for its lifetime.
class RereadableInputTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) saved_ = old, had_ = true;
    setenv("TMPDIR", tmp.Path().c_str(), 1);
  }
  void TearDown() override {
    if (had_) {
      setenv("TMPDIR", saved_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  TempDir dir, tmp;

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(RereadableInputTest, ARegularFileIsReadAgainFromWhereItStoodAndNoFurther) {
  dir.Write("input.csv", "skipped|a,b\r\n1,2\r\n");
  const int fd = open((dir / "input.csv").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 8, SEEK_SET), 8);
  RereadableInput input;
  ASSERT_EQ(input.Open(fd), 0);
  EXPECT_EQ(ReadAll(input), "a,b\r\n1,2\r\n");
  EXPECT_EQ(input.first_length(), 10);
  // Grown meanwhile: the second reading stops where the first one did.
  ASSERT_EQ(pwrite(fd, "3,4\r\n", 5, 18), 5);
  ASSERT_EQ(input.Rewind(), 0);
  EXPECT_EQ(ReadAll(input, 3), "a,b\r\n1,2\r\n");
  EXPECT_EQ(input.error(), 0);
  EXPECT_EQ(tmp.Listing(), "") << "a regular file needs no copy";
  close(fd);
}

TEST_F(RereadableInputTest, APipeIsReadAgainFromACopyThatLeavesNothingBehind) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const std::string text = "entry,title\r\n01,Tern Notes\r\n";
  ASSERT_EQ(write(pipe_ends[1], text.data(), text.size()), ssize_t(text.size()));
  close(pipe_ends[1]);
  {
    RereadableInput input;
    ASSERT_EQ(input.Open(pipe_ends[0]), 0);
    EXPECT_EQ(ReadAll(input), text);
    ASSERT_EQ(input.Rewind(), 0);
    EXPECT_EQ(ReadAll(input, 64), text);
    EXPECT_EQ(tmp.Listing(), "") << "the copy has no name";
  }
  close(pipe_ends[0]);
}

TEST_F(RereadableInputTest, AnInputReadOnceIsNotCopiedAndAMissingDirectoryIsAnError) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  ASSERT_EQ(write(pipe_ends[1], "x\r\n", 3), 3);
  close(pipe_ends[1]);
  // With nowhere to keep a copy, an input read once still opens: it makes
  // none.
  setenv("TMPDIR", (tmp / "missing").c_str(), 1);
  RereadableInput once;
  ASSERT_EQ(once.Open(pipe_ends[0], /*twice=*/false), 0);
  EXPECT_EQ(ReadAll(once), "x\r\n");
  EXPECT_EQ(once.Rewind(), EINVAL);

  RereadableInput twice;
  EXPECT_EQ(twice.Open(pipe_ends[0]), ENOENT);
  close(pipe_ends[0]);
}

}  // namespace
}  // namespace regform
