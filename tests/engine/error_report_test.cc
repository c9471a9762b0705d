// The engine's fatal error: what reaches the handler, that the engine never
// comes back from it, and the one-line description handlers print.
#include "engine/error_report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tests/engine/engine_fixture.h"

namespace regform {
namespace {

using ErrorReportTest = EngineFixture;

TEST_F(ErrorReportTest, HandlerGetsTheCodeTheNameCutTo66AndTheSlot) {
  struct Case {
    uint16_t code;
    std::string name;
    RecordNumber n;
    std::string file;
  };
  const Case cases[] = {
      {engine_error::ShortRead, "REGISTER.DAT", 17, "REGISTER.DAT"},
      {EIO, std::string(70, 'L'), -5, std::string(66, 'L')},
      {engine_error::OutOfMemory, "", 0, ""},
      {65535, std::string(66, 'x'), INT32_MAX, std::string(66, 'x')},
  };
  for (const Case& c : cases) {
    ShortString<255> name;
    name.Assign(c.name.c_str());
    const FatalStop stop = RunToFatal([&] {
      Engine().error_code = c.code;
      ReportEngineError(name.Raw(), c.n);
    });
    EXPECT_TRUE(stop.stopped) << c.name;
    EXPECT_EQ(fatal_error.reports, 1) << c.name;
    EXPECT_EQ(stop.error_code, c.code) << c.name;
    EXPECT_EQ(stop.file, c.file);
    EXPECT_EQ(stop.record, c.n) << c.name;
  }
}

// A handler that returns does not bring the engine back into the operation
// that failed.
TEST(ErrorReportDeathTest, AHandlerThatReturnsEndsTheProgram) {
  class ReturningHandler : public FatalErrorHandler {
   public:
    void OnFatalError(uint16_t, const uint8_t*, RecordNumber) override {}
  };
  EXPECT_DEATH(
      {
        FakeFileSystem files;
        FakeHeap heap;
        ReturningHandler handler;
        StartEngine(files, heap, handler);
        RecordFile file;
        CreateRecordFile(file, FileName("A.DAT").Raw(), 20);
        uint8_t record[20];
        ReadRecord(file, 1, record);  // past the end: error 100
        std::fputs("the engine went on after its fatal error\n", stderr);
        std::exit(0);
      },
      "");
}

// The system's text follows a code that is the system's error number, and
// a short read or write whose transfer came with one; no other code.
TEST(DescribeEngineError, NamesTheCodeFileAndSlotAndTheSystemsText) {
  struct Case {
    uint16_t code;
    int transfer_error;
    const char* name;
    RecordNumber n;
    std::string text;
  };
  const std::string no_space = std::strerror(ENOSPC);
  const Case cases[] = {
      {engine_error::ShortWrite, 0, "REGISTER.DAT", 3, "error 101 in REGISTER.DAT, record 3"},
      {engine_error::ShortWrite, ENOSPC, "REGISTER.DAT", 3,
       "error 101 in REGISTER.DAT, record 3: " + no_space},
      {engine_error::ShortRead, 0, "REGISTER.I4", -1, "error 100 in REGISTER.I4, record -1"},
      {engine_error::ShortRead, EIO, "REGISTER.I4", 2,
       "error 100 in REGISTER.I4, record 2: " + std::string(std::strerror(EIO))},
      {engine_error::ShortWrite, ENOSPC, "", 0, "error 101: " + no_space},
      {engine_error::RecordLengthMismatch, 0, "REGISTER.DAT", 0,
       "error 1003 in REGISTER.DAT, record 0"},
      {engine_error::DamagedFile, ENOSPC, "REGISTER.I3", 9, "error 1006 in REGISTER.I3, record 9"},
      {engine_error::OutOfMemory, 0, "", 0, "error 1005"},
      {ENOSPC, 0, "REGISTER.I3", 0,
       "error " + std::to_string(ENOSPC) + " in REGISTER.I3, record 0: " + no_space},
      {ENOSPC, EIO, "REGISTER.I3", 0,
       "error " + std::to_string(ENOSPC) + " in REGISTER.I3, record 0: " + no_space},
      {EACCES, 0, "", 0, "error " + std::to_string(EACCES) + ": " + std::strerror(EACCES)},
      {999, 0, "X", 1, "error 999 in X, record 1: " + std::string(std::strerror(999))},
      {1007, 0, "X", 1, "error 1007 in X, record 1: " + std::string(std::strerror(1007))},
  };
  for (const Case& c : cases) {
    char text[200];
    DescribeEngineError(c.code, c.transfer_error, FileName(c.name).Raw(), c.n, text, sizeof text);
    EXPECT_EQ(std::string(text), c.text);
  }
}

// Cut at every length, the text is the start of the whole one and ends
// within the buffer.
TEST(DescribeEngineError, IsCutToTheBufferGiven) {
  char whole[200];
  DescribeEngineError(engine_error::ShortWrite, ENOSPC, FileName("REGISTER.DAT").Raw(), 5, whole,
                      sizeof whole);
  const std::string expected = whole;
  for (size_t size = 1; size <= expected.size() + 1; ++size) {
    char text[200];
    std::memset(text, '#', sizeof text);
    DescribeEngineError(engine_error::ShortWrite, ENOSPC, FileName("REGISTER.DAT").Raw(), 5, text,
                        size);
    EXPECT_EQ(std::string(text), expected.substr(0, size - 1)) << size;
    EXPECT_EQ(text[size], '#') << size;
  }
}

}  // namespace
}  // namespace regform
