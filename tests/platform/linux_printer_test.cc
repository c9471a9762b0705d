// The printer on Linux: the target REGFORM_PRINTER, /dev/lp0 and the PATH
// choose; a regular file; a device; a print command that gets each printout
// on its input and fails it by its exit status; and a printer that keeps
// the printout waiting, given up by its watch or at its time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/printer.h"
#include "tests/support/temp_dir.h"

namespace regform {
namespace {

// Keeps an environment variable and puts it back at the end of the test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    const char* value = getenv(name);
    had_ = value != nullptr;
    if (had_) value_ = value;
  }
  ~SavedVariable() {
    if (had_) {
      setenv(name_, value_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string value_;
};

// The 25 lines of 79 characters and the closing empty line of a printout,
// as the form sends them; line i is filled with one letter and a byte
// outside ASCII.
std::string SendPrintout(LinuxPrinter& printer, bool* lines_ok) {
  std::string sent;
  *lines_ok = true;
  for (int line = 0; line < 25; ++line) {
    std::string text(79, char('A' + line));
    text[0] = '\xBA';
    *lines_ok = printer.WriteLine(reinterpret_cast<const uint8_t*>(text.data()), 79) && *lines_ok;
    sent += text + "\r\n";
  }
  printer.WriteLine(nullptr, 0);
  return sent + "\r\n";
}

class LinuxPrinterTest : public testing::Test {
 protected:
  static bool Line(LinuxPrinter& printer, const std::string& text) {
    return printer.WriteLine(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  void Use(const std::string& setting) { setenv("REGFORM_PRINTER", setting.c_str(), 1); }

  TempDir dir;

 private:
  SavedVariable printer_{"REGFORM_PRINTER"};
  SavedVariable path_{"PATH"};
  SavedVariable time_limit_{"REGFORM_PRINT_TIMEOUT"};
};

// A watch that gives up at its n-th question (0: never), counting them.
class CountingWatch : public PrintWatch {
 public:
  explicit CountingWatch(int give_up_at) : give_up_at_(give_up_at) {}
  bool GiveUp() override { return ++asked == give_up_at_; }
  int asked = 0;

 private:
  int give_up_at_;
};

using Seconds = std::chrono::duration<double>;

Seconds Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::steady_clock::now() - start;
}

// True once the process is gone or has ended (a zombie not yet reaped by
// whoever inherited it); waits up to five seconds for that.
bool ProcessEnds(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    if (!(stat >> number >> name >> state) || state == "Z" || state == "X") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(LinuxPrinterTest, TargetChosenBySettingDeviceAndPath) {
  const bool have_lp0 = access("/dev/lp0", F_OK) == 0;
  mkdir((dir / "bin").c_str(), 0755);
  dir.Write("bin/lp", "#!/bin/sh\ncat > /dev/null\n");
  ASSERT_EQ(chmod((dir / "bin/lp").c_str(), 0755), 0);
  mkdir((dir / "empty").c_str(), 0755);
  const struct {
    const char* setting;  // null: unset
    std::string path;
    bool command, named;
    std::string text;
  } cases[] = {
      {"/dev/usb/lp1", dir / "empty", false, true, "/dev/usb/lp1"},
      {"printouts.txt", dir / "bin", false, true, "printouts.txt"},
      {"|lp -d office", dir / "empty", true, true, "lp -d office"},
      {nullptr, dir / "empty", false, false, "/dev/lp0"},
      {"", dir / "empty", false, false, "/dev/lp0"},
      // The print system when there is no parallel port but lp is there.
      {nullptr, dir / "bin", !have_lp0, false, have_lp0 ? "/dev/lp0" : "lp"},
      {"", "/nowhere:" + dir / "bin", !have_lp0, false, have_lp0 ? "/dev/lp0" : "lp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " PATH=" + c.path);
    if (c.setting != nullptr) {
      Use(c.setting);
    } else {
      unsetenv("REGFORM_PRINTER");
    }
    setenv("PATH", c.path.c_str(), 1);
    const PrinterTarget target = ChoosePrinterTarget();
    EXPECT_EQ(target.command, c.command);
    EXPECT_EQ(target.named, c.named);
    EXPECT_EQ(target.text, c.text);
  }
}

TEST_F(LinuxPrinterTest, LinesGoOutUnchangedWithCrLfAndPrintoutsCollect) {
  dir.Write("printout", "earlier\r\n");
  Use(dir / "printout");
  {
    LinuxPrinter printer;
    EXPECT_FALSE(Line(printer, "not open yet"));
    ASSERT_TRUE(printer.Open());
    EXPECT_TRUE(printer.IsOpen());
    EXPECT_TRUE(Line(printer, "REGISTER   FORM \x82\xBA"));
    EXPECT_TRUE(Line(printer, ""));
    EXPECT_TRUE(printer.FinishPrintout());
  }
  LinuxPrinter again;
  ASSERT_TRUE(again.Open());
  EXPECT_TRUE(Line(again, "next"));
  EXPECT_EQ(dir.Read("printout"), "earlier\r\nREGISTER   FORM \x82\xBA\r\n\r\nnext\r\n");
}

// A printout holds personal data: a new file is its owner's only; a file
// that was there keeps its mode.
TEST_F(LinuxPrinterTest, NamedFileIsCreatedWhenMissingForItsOwnerOnly) {
  const mode_t old_mask = umask(0);
  dir.Write("shared-printout", "");
  chmod((dir / "shared-printout").c_str(), 0644);
  for (const char* name : {"new-printout", "shared-printout"}) {
    Use(dir / name);
    LinuxPrinter printer;
    ASSERT_TRUE(printer.Open());
    EXPECT_TRUE(Line(printer, "x"));
    EXPECT_EQ(dir.Read(name), "x\r\n");
  }
  umask(old_mask);
  struct stat info;
  ASSERT_EQ(stat((dir / "new-printout").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "shared-printout").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST_F(LinuxPrinterTest, FailedOpenCanBeTriedAgainOnceThePathWorks) {
  Use(dir / "spool/printout");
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
  Use("/dev/full");
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  EXPECT_FALSE(Line(printer, "no room"));
}

// Each printout starts the command once and hands it exactly the 2027
// bytes; the next printout starts it again.
TEST_F(LinuxPrinterTest, CommandGetsEachPrintoutWhole) {
  Use("|cat >> '" + dir / "spool" + "'; echo '<end>' >> '" + dir / "spool" + "'");
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  bool lines_ok = false;
  const std::string printout = SendPrintout(printer, &lines_ok);
  EXPECT_TRUE(lines_ok);
  EXPECT_TRUE(printer.FinishPrintout());
  ASSERT_EQ(printout.size(), 2027u);
  EXPECT_EQ(dir.Read("spool"), printout + "<end>\n");

  SendPrintout(printer, &lines_ok);
  EXPECT_TRUE(printer.FinishPrintout());
  EXPECT_EQ(dir.Read("spool"), printout + "<end>\n" + printout + "<end>\n");
}

// A command that cannot run or exits with a status other than 0 fails the
// printout; its error output does not reach the program's terminal.
TEST_F(LinuxPrinterTest, FailingCommandFailsThePrintout) {
  for (const char* command : {"|exit 1", "|cat > /dev/null; exit 3", "|regform-no-such-command",
                              "|cat > '/nonexistent/spool/out'", "|kill -9 $$"}) {
    SCOPED_TRACE(command);
    Use(command);
    LinuxPrinter printer;
    ASSERT_TRUE(printer.Open());
    bool lines_ok = false;
    SendPrintout(printer, &lines_ok);
    EXPECT_FALSE(printer.FinishPrintout());
  }
}

// A command that has ended while lines are still coming fails the line it
// ends (no SIGPIPE ends the program); the next printout starts it anew.
TEST_F(LinuxPrinterTest, CommandThatStopsReadingFailsTheLineAndStartsAgain) {
  const std::string flag = dir / "ready";
  Use("|if [ -e '" + flag + "' ]; then cat > '" + dir / "out" + "'; else exit 4; fi");
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  bool failed = false;
  for (int attempt = 0; attempt < 500 && !failed; ++attempt) {
    failed = !Line(printer, "line");
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(failed) << "the ended command never failed a line";
  EXPECT_FALSE(printer.FinishPrintout());

  dir.Write("ready", "");
  bool lines_ok = false;
  const std::string printout = SendPrintout(printer, &lines_ok);
  EXPECT_TRUE(lines_ok);
  EXPECT_TRUE(printer.FinishPrintout());
  EXPECT_EQ(dir.Read("out"), printout);
}

TEST(PrintTimeLimit, WholeSecondsFromTheEnvironmentElseAMinute) {
  SavedVariable saved("REGFORM_PRINT_TIMEOUT");
  const struct {
    const char* setting;  // null: unset
    int seconds;
  } cases[] = {{nullptr, 60}, {"", 60},    {"5", 5},    {"1", 1},
               {"600", 600},  {"0", 60},   {"-3", 60},  {"2s", 60},
               {" 7", 60},    {"1.5", 60}, {"abc", 60}, {"99999999999", 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    if (c.setting != nullptr) {
      setenv("REGFORM_PRINT_TIMEOUT", c.setting, 1);
    } else {
      unsetenv("REGFORM_PRINT_TIMEOUT");
    }
    EXPECT_EQ(PrintTimeLimitSeconds(), c.seconds);
  }
}

// A command that takes the printout but does not end keeps the finish
// waiting. The watch gives it up: the finish fails at once, and the whole
// process group of the command has ended, also a member that ignores
// SIGTERM. The next printout starts the command again.
TEST_F(LinuxPrinterTest, HangingCommandIsGivenUpWithItsWholeProcessGroup) {
  const std::string child = dir / "child", ready = dir / "ready";
  const std::string hang = "sleep 1000 & echo $! > '" + child + "'; wait";
  const std::string once_ready =
      "if [ -e '" + ready + "' ]; then cat > '" + dir / "again" + "'; exit; fi; cat > /dev/null; ";
  const struct {
    const char* what;
    std::string command;
  } cases[] = {
      {"ends on SIGTERM", "|" + once_ready + hang},
      {"ignores SIGTERM", "|trap '' TERM; " + once_ready + hang},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(child.c_str());
    unlink(ready.c_str());
    Use(c.command);
    LinuxPrinter printer;
    CountingWatch watch(3);
    printer.SetWatch(&watch);
    ASSERT_TRUE(printer.Open());
    bool lines_ok = false;
    SendPrintout(printer, &lines_ok);
    EXPECT_TRUE(lines_ok);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(printer.FinishPrintout());
    EXPECT_EQ(watch.asked, 3);
    EXPECT_LT(Since(start).count(), 4.0);
    const pid_t sleeper = std::stoi(dir.Read("child"));
    EXPECT_TRUE(ProcessEnds(sleeper)) << "the command's background child still runs";

    dir.Write("ready", "");
    watch.asked = 0;
    SendPrintout(printer, &lines_ok);
    EXPECT_TRUE(printer.FinishPrintout());
    EXPECT_EQ(dir.Read("again").size(), 2027u);
    EXPECT_EQ(watch.asked, 0) << "a command that ends at once keeps nothing waiting";
  }
}

// With no watch, or one that never gives up, a printout ends at the time
// limit: a command that does not end fails the finish, one that does not
// read fails the line that fills its pipe.
TEST_F(LinuxPrinterTest, PrintoutThatTakesLongerThanTheTimeLimitFails) {
  setenv("REGFORM_PRINT_TIMEOUT", "1", 1);
  Use("|exec sleep 1000");
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  bool lines_ok = false;
  SendPrintout(printer, &lines_ok);
  EXPECT_TRUE(lines_ok);  // the 2027 bytes fit in the pipe
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(printer.FinishPrintout());
  EXPECT_GT(Since(start).count(), 0.8);
  EXPECT_LT(Since(start).count(), 4.0);

  CountingWatch never(0);
  printer.SetWatch(&never);
  const std::string long_line(60000, 'x');
  start = std::chrono::steady_clock::now();
  bool failed = false;
  for (int line = 0; line < 10 && !failed; ++line) failed = !Line(printer, long_line);
  EXPECT_TRUE(failed) << "the pipe of a command that does not read never filled";
  EXPECT_GT(never.asked, 0);
  EXPECT_GT(Since(start).count(), 0.8);
  EXPECT_LT(Since(start).count(), 4.0);
}

// A device that takes nothing (here a FIFO whose reader does not read)
// keeps a line waiting; the watch, or the time limit, gives it up, and the
// printer takes printouts again once the device does.
TEST_F(LinuxPrinterTest, DeviceThatTakesNothingIsGivenUp) {
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Use(fifo);
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  const std::string long_line(60000, 'x');
  const auto fill = [&] {
    for (int line = 0; line < 10; ++line) {
      if (!Line(printer, long_line)) return true;
    }
    return false;
  };
  CountingWatch watch(2);
  printer.SetWatch(&watch);
  EXPECT_TRUE(fill());
  EXPECT_EQ(watch.asked, 2);

  setenv("REGFORM_PRINT_TIMEOUT", "1", 1);
  CountingWatch never(0);
  printer.SetWatch(&never);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(fill());
  EXPECT_GT(Since(start).count(), 0.8);
  EXPECT_LT(Since(start).count(), 4.0);

  char buffer[65536];
  while (read(reader, buffer, sizeof buffer) > 0) {
  }
  EXPECT_TRUE(Line(printer, "taken again"));
  close(reader);
}

// With the printer directory kept, a relative path and a command are taken
// from there, whatever the current directory is later.
TEST_F(LinuxPrinterTest, RelativePathAndCommandFromTheKeptDirectory) {
  char started[4096];
  ASSERT_NE(getcwd(started, sizeof started), nullptr);
  mkdir((dir / "database").c_str(), 0755);
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  KeepPrinterDirectory();
  ASSERT_EQ(chdir((dir / "database").c_str()), 0);
  Use("printouts.txt");
  {
    LinuxPrinter printer;
    ASSERT_TRUE(printer.Open());
    EXPECT_TRUE(Line(printer, "file"));
  }
  Use("|cat > copy.txt");
  LinuxPrinter printer;
  ASSERT_TRUE(printer.Open());
  EXPECT_TRUE(Line(printer, "piped"));
  EXPECT_TRUE(printer.FinishPrintout());
  // Back where the test started, which is then the kept directory again.
  ASSERT_EQ(chdir(started), 0);
  KeepPrinterDirectory();
  EXPECT_EQ(dir.Read("printouts.txt"), "file\r\n");
  EXPECT_EQ(dir.Read("copy.txt"), "piped\r\n");
  EXPECT_EQ(dir.Listing(), "copy.txt database printouts.txt");
}

}  // namespace
}  // namespace regform
