// The fakes other tests rely on: case-blind file names, short writes past a
// size cap, planted errors, and the keyboard's underrun.
#include "platform/testing/fake_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace regform {
namespace {

// Create and Write store "abc" under the spelling "Register.Dat", and the later Exists and Open
// calls find it under other spellings, so every lookup in the fake ignores case.
TEST(FakeFileSystem, NamesAreCaseBlind) {
  FakeFileSystem files;
  FileHandle handle = NoFile;
  ASSERT_EQ(files.Create("Register.Dat", &handle), 0);
  int error = 0;
  ASSERT_EQ(files.Write(handle, "abc", 3, &error), 3u);
  ASSERT_EQ(files.Close(handle), 0);

  EXPECT_TRUE(files.Exists("REGISTER.DAT"));
  ASSERT_EQ(files.Open("register.dat", &handle), 0);
  char buffer[8] = {};
  EXPECT_EQ(files.Read(handle, buffer, sizeof buffer, &error), 3u);  // short, no error
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  files.Close(handle);

  ASSERT_EQ(files.Create("REGISTER.DAT", &handle), 0);  // replaces, keeps the stored name
  files.Close(handle);
  // The second Create truncated the file to nothing, but the listing still shows the first
  // spelling. Contents finds it under a third spelling, and OpenHandles at 0 shows that each Close
  // gave back its handle.
  EXPECT_EQ(files.Names(), std::vector<std::string>{"Register.Dat"});
  EXPECT_TRUE(files.Contents("register.DAT").empty());
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST(FakeFileSystem, WritesPastTheCapAreShort) {
  FakeFileSystem files;
  // With a cap of 10 bytes, the first write of 8 fills positions 0 to 7. The second write, from
  // position 8, has only 10 - 8 = 2 bytes of room, so it returns 2 and sets an error.
  files.max_file_size = 10;
  FileHandle handle = NoFile;
  ASSERT_EQ(files.Create("REGISTER.I3", &handle), 0);
  int error = 0;
  EXPECT_EQ(files.Write(handle, "12345678", 8, &error), 8u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(files.Write(handle, "abcdef", 6, &error), 2u);
  EXPECT_NE(error, 0);
  EXPECT_EQ(files.Length(handle, &error), 10);
  ASSERT_EQ(files.Seek(handle, 4), 0);
  EXPECT_EQ(files.Write(handle, "xy", 2, &error), 2u);  // inside the cap: fine
  const std::vector<uint8_t>& data = files.Contents("REGISTER.I3");
  // The Seek to 4 moves the position back inside the cap, so "xy" replaces "56" at positions 4 and
  // 5. That turns "12345678ab" into "1234xy78ab".
  EXPECT_EQ(std::string(data.begin(), data.end()), "1234xy78ab");
}

TEST(FakeFileSystem, PlantedErrorsAndMissingFiles) {
  FakeFileSystem files;
  // Planted errors are looked up case-blind like the names. The key "register.i4" catches
  // Create("REGISTER.I4"), and "REGISTER.DAT" catches Open("Register.Dat") even though that file
  // exists.
  files.create_error["register.i4"] = EACCES;
  files.open_error["REGISTER.DAT"] = EIO;
  files.Contents("REGISTER.DAT") = {1, 2};
  // The handle starts as 7 so that the check below proves a failed Create resets it to NoFile
  // rather than leaving it as it was.
  FileHandle handle = 7;
  EXPECT_EQ(files.Create("REGISTER.I4", &handle), EACCES);
  EXPECT_EQ(handle, NoFile);
  EXPECT_FALSE(files.Exists("REGISTER.I4"));
  EXPECT_EQ(files.Open("Register.Dat", &handle), EIO);
  EXPECT_EQ(files.Open("REGISTER.I3", &handle), ENOENT);
  // 42 was never handed out, so Close reports EBADF instead of failing silently.
  EXPECT_EQ(files.Close(42), EBADF);
}

TEST(FakeFileSystem, ReadOnlyHandleRefusesWrites) {
  FakeFileSystem files;
  files.Contents("REGISTER.LOD") = {'a'};
  FileHandle handle = NoFile;
  ASSERT_EQ(files.OpenReadOnly("register.lod", &handle), 0);
  int error = 0;
  // The fake makes no partial write: Write returns 0 bytes and reports EBADF.
  EXPECT_EQ(files.Write(handle, "b", 1, &error), 0u);
  EXPECT_EQ(error, EBADF);
}

// PushText queues one code per character, and PushExtended queues 0 followed by the scan code.
// Once the queue is empty, ReadKey returns 27 (Esc) and counts one underrun. before_read runs on
// every ReadKey, the dry one included, which makes 5 looks.
TEST(FakeKeyboard, RunningDryGivesEscAndCountsIt) {
  FakeKeyboard keyboard;
  int looks = 0;
  keyboard.before_read = [&] { ++looks; };
  keyboard.PushText("ab");
  keyboard.PushExtended(60);
  const int expected[] = {'a', 'b', 0, 60, 27};
  for (int code : expected) EXPECT_EQ(keyboard.ReadKey(), code);
  EXPECT_EQ(keyboard.underruns, 1);
  EXPECT_EQ(looks, 5);
}

TEST(FakeProgramEnd, ExitThrowsAndRecords) {
  FakeProgramEnd end;
  end.LeaveNote("Vorla Access Error");
  try {
    end.Exit(3);
    // This line is reached only if Exit returns. The fake must throw ProgramStopped so the code
    // after a call to Exit never runs.
    FAIL() << "Exit returned";
  } catch (const ProgramStopped& stop) {
    EXPECT_EQ(stop.code, 3);
  }
  EXPECT_TRUE(end.stopped);
  EXPECT_EQ(end.exit_code, 3);
  EXPECT_EQ(end.notes, std::vector<std::string>{"Vorla Access Error"});
}

TEST(FakePrinter, FailsAfterTheGivenLines) {
  FakePrinter printer;
  const uint8_t text[] = {'a', 'b'};
  EXPECT_FALSE(printer.WriteLine(text, 2));  // not open
  printer.lines_before_failure = 1;
  ASSERT_TRUE(printer.Open());
  EXPECT_TRUE(printer.WriteLine(text, 2));
  EXPECT_FALSE(printer.WriteLine(text, 2));
  // Each line written gets CR LF appended. The line that failed leaves nothing, so only one
  // "ab\r\n" is in the output.
  EXPECT_EQ(printer.output, (std::vector<uint8_t>{'a', 'b', '\r', '\n'}));
}

}  // namespace
}  // namespace regform
