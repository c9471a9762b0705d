// The printer on a regular file named by REGFORM_PRINTER.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/linux/printer.h"
#include "tests/platform/temp_dir.h"

namespace regform {
namespace {

class LinuxPrinterTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("REGFORM_PRINTER");
    had_old_ = old != nullptr;
    if (had_old_) old_ = old;
  }
  void TearDown() override {
    if (had_old_) {
      setenv("REGFORM_PRINTER", old_.c_str(), 1);
    } else {
      unsetenv("REGFORM_PRINTER");
    }
  }
  static bool Line(LinuxPrinter& printer, const std::string& text) {
    return printer.WriteLine(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  TempDir dir;

 private:
  bool had_old_ = false;
  std::string old_;
};

TEST_F(LinuxPrinterTest, DefaultIsTheFirstParallelPort) {
  unsetenv("REGFORM_PRINTER");
  EXPECT_STREQ(PrinterPath(), "/dev/lp0");
  setenv("REGFORM_PRINTER", "", 1);
  EXPECT_STREQ(PrinterPath(), "/dev/lp0");
  setenv("REGFORM_PRINTER", (dir / "out").c_str(), 1);
  EXPECT_EQ(PrinterPath(), dir / "out");
}

TEST_F(LinuxPrinterTest, LinesGoOutUnchangedWithCrLfAndPrintoutsCollect) {
  dir.Write("printout", "earlier\r\n");
  setenv("REGFORM_PRINTER", (dir / "printout").c_str(), 1);
  {
    LinuxPrinter printer;
    EXPECT_FALSE(Line(printer, "not open yet"));
    ASSERT_TRUE(printer.Open());
    EXPECT_TRUE(printer.IsOpen());
    EXPECT_TRUE(Line(printer, "REGISTER   FORM \x82\xBA"));
    EXPECT_TRUE(Line(printer, ""));
  }
  LinuxPrinter again;
  ASSERT_TRUE(again.Open());
  EXPECT_TRUE(Line(again, "next"));
  EXPECT_EQ(dir.Read("printout"), "earlier\r\nREGISTER   FORM \x82\xBA\r\n\r\nnext\r\n");
}

TEST_F(LinuxPrinterTest, NamedFileIsCreatedWhenMissing) {
  setenv("REGFORM_PRINTER", (dir / "new-printout").c_str(), 1);
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  EXPECT_TRUE(Line(printer, "x"));
  EXPECT_EQ(dir.Read("new-printout"), "x\r\n");
}

TEST_F(LinuxPrinterTest, FailedOpenCanBeTriedAgainOnceThePathWorks) {
  setenv("REGFORM_PRINTER", (dir / "spool/printout").c_str(), 1);
  LinuxPrinter printer;
  EXPECT_FALSE(printer.Open());
  EXPECT_FALSE(printer.IsOpen());
  EXPECT_FALSE(Line(printer, "lost"));
  ASSERT_EQ(mkdir((dir / "spool").c_str(), 0755), 0);
  ASSERT_TRUE(printer.Open());
  EXPECT_TRUE(Line(printer, "second try"));
  EXPECT_EQ(dir.Read("spool/printout"), "second try\r\n");
}

TEST_F(LinuxPrinterTest, FullDeviceReportsTheLineAsFailed) {
  setenv("REGFORM_PRINTER", "/dev/full", 1);
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  EXPECT_FALSE(Line(printer, "no room"));
}

}  // namespace
}  // namespace regform
