// The check regform runs before its form when the last run did not end
// cleanly: what it says, what it asks, and what each answer does to the
// files, on a sound database and on one whose TITLE index lost its keys.
#include "check/unclean_end.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "check/database_check.h"
#include "form/form_definition.h"
#include "register/database_files.h"
#include "tests/support/file_images.h"
#include "tests/support/form_driver.h"
#include "tests/support/recording_fatal_error.h"

namespace regform {
namespace {

const FileSet& ThreeRecords() {
  static const FileSet files = [] {
    FormDriver form;
    form.Start();
    for (const char* entry : {"01", "02", "03"}) {
      form.Fill(field::Entry, entry);
      form.Fill(field::Title, std::string("Title ") + entry);
      form.GoTo(field::Entry);
      form.PressExtended(key::F6);
      EXPECT_EQ(form.Cycle(), "Record Has Been Added");
    }
    form.Shutdown();
    return form.Files();
  }();
  return files;
}

// The TITLE index as a first start after a lost file makes it: empty.
FileSet WithEmptyTitleIndex() {
  FileSet files = ThreeRecords();
  files["REGISTER.I4"] = EmptyFile(PageSlotLength(TitleIndexFile.key_length));
  return files;
}

struct Conversation {
  StartChoice choice;
  std::string said;
};

// Runs the check with `answers` as the terminal's input.
Conversation Converse(FakePlatform& fake, const std::string& answers) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::fputs(answers.c_str(), in);
  std::rewind(in);
  RecordingFatalError fatal_error;
  Conversation conversation;
  conversation.choice =
      CheckAfterUncleanEnd(fake.Get(), fatal_error, "process 4711 (regform)", in, out);
  std::rewind(out);
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0)
    conversation.said.append(buffer, got);
  std::fclose(in);
  std::fclose(out);
  return conversation;
}

class UncleanEnd : public ::testing::Test {
 protected:
  void Plant(const FileSet& files) {
    for (const auto& [name, bytes] : files) fake.files.Contents(name) = bytes;
  }
  bool Sound() { return ScanDatabase(fake.files).findings.empty(); }
  FileSet Files() {
    FileSet files;
    for (const std::string& name : fake.files.Names()) files[name] = fake.files.Contents(name);
    return files;
  }
  FakePlatform fake;
};

TEST_F(UncleanEnd, ASoundDatabaseIsCheckedAndTheFormGoesOnWithoutAQuestion) {
  Plant(ThreeRecords());
  const Conversation c = Converse(fake, "");
  EXPECT_EQ(c.choice, StartChoice::GoOn);
  EXPECT_EQ(c.said,
            "regform: the last run on this database, process 4711 (regform), did not end "
            "cleanly.\nregform: checking the database...\nregform: no faults found.\n");
  EXPECT_EQ(Files(), ThreeRecords());
}

TEST_F(UncleanEnd, FaultsAreListedAndRepairedOnRequest) {
  for (const char* answer : {"r\n", "\n", "  Repair\n"}) {
    SCOPED_TRACE(answer);
    Plant(WithEmptyTitleIndex());
    const Conversation c = Converse(fake, answer);
    EXPECT_EQ(c.choice, StartChoice::GoOn);
    EXPECT_NE(c.said.find("regform: 3 faults found:\n  REGISTER.DAT: record 1 (TITLE "),
              std::string::npos)
        << c.said;
    EXPECT_NE(c.said.find("Repair them (r), go on without repairing (g) or quit (q)? [r] "),
              std::string::npos);
    EXPECT_NE(c.said.find("REGISTER.I4: created anew with 3 keys"), std::string::npos) << c.said;
    EXPECT_NE(c.said.find("regform: repaired; no faults remain.\n"), std::string::npos);
    EXPECT_TRUE(Sound());
  }
}

// The database is given back while the question waits for its answer. What
// another program did meanwhile (here: it repaired the database) is seen by
// the repair, which scans again rather than writing from the check's scan;
// a database that cannot be taken back after the answer is quit, untouched.
TEST_F(UncleanEnd, TheRepairSeesWhatOthersDidWhileTheQuestionWaited) {
  FakeDatabaseGuard guard;
  fake.Get().guard = &guard;
  Plant(WithEmptyTitleIndex());
  guard.held_by_another = 1;
  guard.at_notice = [&] {
    Plant(ThreeRecords());
    guard.changed_by_others = true;
  };
  Conversation c = Converse(fake, "r\n");
  EXPECT_EQ(c.choice, StartChoice::GoOn);
  EXPECT_EQ(c.said.find("created anew"), std::string::npos) << c.said;
  EXPECT_NE(c.said.find("regform: repaired; no faults remain.\n"), std::string::npos) << c.said;
  EXPECT_EQ(Files(), ThreeRecords());

  Plant(WithEmptyTitleIndex());
  guard.fails = true;
  c = Converse(fake, "r\n");
  EXPECT_EQ(c.choice, StartChoice::Quit);
  EXPECT_EQ(Files(), WithEmptyTitleIndex());
}

// Going on or quitting leaves the files as they are; going on is going on
// past faults (the caller keeps the mark of the unclean end for them); the
// end of the input quits; an answer that is none of the choices is asked
// again.
TEST_F(UncleanEnd, GoingOnOrQuittingChangesNothing) {
  const struct {
    const char* answers;
    StartChoice choice;
    int questions;
  } cases[] = {
      {"g\n", StartChoice::GoOnPastFaults, 1},
      {"q\n", StartChoice::Quit, 1},
      {"", StartChoice::Quit, 1},
      {"x\nyes\ng\n", StartChoice::GoOnPastFaults, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.answers);
    Plant(WithEmptyTitleIndex());
    const Conversation c = Converse(fake, k.answers);
    EXPECT_EQ(c.choice, k.choice);
    EXPECT_EQ(Files(), WithEmptyTitleIndex());
    size_t questions = 0;
    for (size_t at = 0; (at = c.said.find("quit (q)?", at)) != std::string::npos; ++at) {
      ++questions;
    }
    EXPECT_EQ(questions, size_t(k.questions)) << c.said;
  }
}

// Without a data file there is nothing to repair from: the user may still
// go on (the form then starts on new, empty files) or quit.
TEST_F(UncleanEnd, AMissingDataFileCannotBeRepaired) {
  FileSet files = ThreeRecords();
  files.erase("REGISTER.DAT");
  Plant(files);
  EXPECT_EQ(Converse(fake, "r\ng\n").choice, StartChoice::GoOnPastFaults);
  const Conversation c = Converse(fake, "r\nq\n");
  EXPECT_EQ(c.choice, StartChoice::Quit);
  EXPECT_NE(c.said.find("regform: the database cannot be repaired: REGISTER.DAT is missing.\n"),
            std::string::npos)
      << c.said;
  EXPECT_NE(c.said.find("Go on without repairing (g) or quit (q)? [q] "), std::string::npos);
  EXPECT_EQ(Files(), files);
}

}  // namespace
}  // namespace regform
