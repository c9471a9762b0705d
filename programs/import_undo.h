// regimport's engine fatal-error handler, which makes an import whole or
// leaves nothing of it.
//
// Until the import's database is open (or is being made new), a file error
// is printed and ends the program, as in every tool. From then on, a file
// error of any kind (a full disk, a file-size limit, a failed commit), in
// the middle of any operation, puts the database back as it was before the
// import: the records added so far are cut away and both indexes made anew
// from the data file (RegisterDatabase::CutBack), or, when the import was
// making a new database, its files are removed again. The lock then ends
// cleanly (no mark of an unclean end is left), standard error says that
// nothing was imported (and, for a full disk or a limit, to free space and
// run regimport again), and the program ends with ExitFailed. A second
// file error while the database is put back ends the program at once with
// the lock's mark left and the advice to run regcheck --repair, which
// finishes the work (the data file is cut back first of all).
#pragma once

#include <string>

#include "programs/program_start.h"
#include "register/register_database.h"

namespace regform {

class UndoImportOnFatalError final : public FatalErrorHandler {
 public:
  // `creating` is the flag OpenToolDatabase sets before it opens anything:
  // whether the import makes the database new.
  UndoImportOnFatalError(RegisterDatabase& database, const bool& creating);

  // The database is open and nothing is added yet: from now on a file error
  // puts it back as it is now.
  void Begin() { slot_count_ = database_.SlotCount(); }

  [[noreturn]] void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override;
  // Gives the import up for a reason of its own (`why`, printed first) and
  // puts the database back as after a file error.
  [[noreturn]] void Abandon(const std::string& why);

 private:
  // Puts the database back and says so; false (having said why) when it
  // could not be done.
  bool PutBack();

  RegisterDatabase& database_;
  const bool& creating_;
  RecordNumber slot_count_ = 0;  // 0 until Begin
  bool putting_back_ = false;
  ExitOnFatalError exit_;               // before Begin: print and end
  ExitOnFatalError exit_putting_back_;  // an error while putting back
  RegisterRecord record_;
  RecordNumber record_number_ = 0;
};

}  // namespace regform
