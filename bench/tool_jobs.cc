/*
 * Runs each side's command-line tools as timed child processes over one shared CSV file.
 * FindToolPrograms must run first, since it fills the global program paths that every job reads,
 * and WriteToolCsvFile must run before either side, since both imports read ToolCsvFileName. Each
 * side then runs import, export, check and repair in that order, each job working on what the
 * earlier ones left. The regform side also times a start after an unclean end, and RemoveToolFiles
 * deletes everything the jobs made.
 */
#include "bench/tool_jobs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/job_clock.h"
#include "bench/program_run.h"
#include "bench/record_maker.h"
#include "platform/linux/database_lock.h"
#include "register/database_files.h"
#include "register/record_csv.h"

namespace regform::bench {
namespace {

constexpr const char* RegformDirectory = "tools-regform";
constexpr const char* SqliteDatabase = "tools.sqlite";
constexpr const char* SqliteJournal = "tools.sqlite-journal";
constexpr const char* RegformExport = "export-regform.csv";
constexpr const char* SqliteExport = "export-sqlite.csv";
constexpr const char* ProgramOutput = "program-output.txt";

// Where the programs are, found once by FindToolPrograms.
struct ToolPrograms {
  std::string regimport, regexport, regcheck, regform;
  std::string sqlite3;
};
// Empty strings until FindToolPrograms fills them.
ToolPrograms programs;

// Parent path, e.g. "/x/build/bench/regform_bench" gives "/x/build/bench".
std::string Directory(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// Tries each PATH entry in turn, or "/usr/bin:/bin" when PATH is unset, and returns the first
// executable candidate, or "" when there is none.
std::string OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= rest.size();) {
    const size_t end = rest.find(':', at);
    const std::string candidate =
        rest.substr(at, end == std::string::npos ? std::string::npos : end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

// Gives an empty string when the file cannot be opened, so a comparison with expected output fails
// instead of the job stopping.
std::string ReadFile(const char* path) {
  std::string text;
  if (std::FILE* file = std::fopen(path, "rb")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

// Lines of a file, counted without holding it.
int64_t LineCount(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  int64_t lines = 0;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    for (size_t i = 0; i < got; ++i) lines += buffer[i] == '\n';
  }
  std::fclose(file);
  return lines;
}

// Runs one job's program, records its measure, and checks its exit code;
// true when it ran and exited with `expected_exit`.
bool Job(SideResult& result, JobId job, const std::vector<std::string>& arguments,
         const std::string& input, const std::string& output, int expected_exit = 0) {
  const ProgramRun run = RunProgram(arguments, input, output);
  result.jobs[job] = run.measure;
  if (!run.started || run.exit_code != expected_exit) {
    Fail(result, "%s: %s exited with %d", JobName(job), arguments[0].c_str(), run.exit_code);
    return false;
  }
  return true;
}

// The table's columns: the CSV header's names, each TEXT.
std::string CreateTable() {
  std::string header = CsvHeaderRow();
  // E.g. "entry,title" becomes "entry TEXT, title TEXT"; min turns the npos of the last column
  // into the end.
  header.resize(header.size() - 2);  // CR LF
  std::string columns;
  for (size_t at = 0; at <= header.size();) {
    const size_t end = std::min(header.find(',', at), header.size());
    if (!columns.empty()) columns += ", ";
    columns += header.substr(at, end - at) + " TEXT";
    at = end + 1;
  }
  return "CREATE TABLE register (" + columns +
         "); CREATE INDEX register_entry ON register (entry); "
         "CREATE INDEX register_title ON register (title);";
}

void CheckRows(SideResult& result, JobId job, const char* path, int64_t records) {
  const int64_t lines = LineCount(path);
  // One more line than records for the header row.
  if (lines != records + 1) {
    Fail(result, "%s: %s has %lld lines, %lld expected", JobName(job), path,
         static_cast<long long>(lines), static_cast<long long>(records + 1));
  }
}

// A writer cut short in a change: a child process takes the database,
// marks the start of its changes in the lock file, and ends without their
// commit, as a program killed mid-command does. False when it could not.
bool LeaveWriterCutShort() {
  // Flushed so that buffered output is not written a second time by the child.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    DatabaseLock lock;
    const bool marked =
        lock.Open(RegformDirectory, DataFileName, "regform", true) == LockOutcome::Taken &&
        lock.Take(LockMode::Exclusive, nullptr) == LockOutcome::Taken && lock.BeginChanges() == 0;
    // _exit skips exit handlers and stdio flushing, and BeginChanges is never followed by a
    // commit, so the marked change stays in the lock file.
    _exit(marked ? 0 : 1);
  }
  int status = 0;
  // Retries when a signal interrupts the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // True only for a normal exit with code 0, i.e. every step in the child succeeded.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What regform shows last of its form: the end of the key line.
constexpr const char* FormShown = "F10-Util";

// regform started after an unclean end: a writer cut short in a change,
// then regform on a terminal of its own, timed until its form is shown (the
// check before the form found the database sound); Esc ends it.
void StartAfterUncleanEnd(SideResult& result) {
  if (!LeaveWriterCutShort()) {
    Fail(result, "start: no writer could be cut short in %s", RegformDirectory);
    return;
  }
  // Esc is sent once FormShown appears, ending regform.
  const TerminalRun start =
      RunOnTerminal({programs.regform}, RegformDirectory, FormShown, "\x1b", 60);
  result.jobs[StartJob] = start.run.measure;
  if (!start.shown || start.run.exit_code != 0) {
    Fail(result, "start: regform did not show its form and end (exit %d)", start.run.exit_code);
  } else if (start.screen.find("regform: no faults found.") == std::string::npos) {
    Fail(result, "start: regform did not say it found no faults");
  }
}

}  // namespace

bool FindToolPrograms() {
  // The programs directory sits beside the binary's directory, e.g. "/x/build/bench/regform_bench"
  // gives "/x/build/programs/".
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string directory = Directory(Directory(self)) + "/programs/";
  programs.regimport = directory + "regimport";
  programs.regexport = directory + "regexport";
  programs.regcheck = directory + "regcheck";
  programs.regform = directory + "regform";
  programs.sqlite3 = OnPath("sqlite3");
  for (const std::string* program :
       {&programs.regimport, &programs.regexport, &programs.regcheck, &programs.regform}) {
    if (access(program->c_str(), X_OK) != 0) {
      std::fprintf(stderr, "regform_bench: %s is not there; build the programs first\n",
                   program->c_str());
      return false;
    }
  }
  // sqlite3 is looked for on PATH, not beside the binary, so it is tested apart.
  if (programs.sqlite3.empty()) {
    std::fprintf(stderr, "regform_bench: the sqlite3 tool is not on the PATH\n");
    return false;
  }
  return true;
}

// The header row, then each record's row, gathered in a fixed buffer and
// written a chunk at a time, so that the benchmark's memory (which the
// jobs' child processes start from) does not grow with the records.
bool WriteToolCsvFile(const RunConfig& config, double& seconds) {
  constexpr size_t Chunk = 64 * 1024;
  // Before each row is added, used is below Chunk, so with room for one more row a row never
  // overruns; static keeps it off the stack.
  static char buffer[Chunk + MaxRecordRowSize];
  Stopwatch watch;
  watch.Start();
  std::FILE* file = std::fopen(ToolCsvFileName, "wb");
  // seconds is left unchanged when the file cannot be created.
  if (file == nullptr) return false;
  const std::string header = CsvHeaderRow();
  size_t used = header.copy(buffer, header.size());
  const RecordMaker maker(config.seed);
  RegisterRecord record;
  bool ok = true;
  for (int64_t serial = 1; serial <= config.records && ok; ++serial) {
    maker.Make(serial, record);
    used += WriteRecordRow(record, buffer + used);
    // A write failure ends the loop through the loop condition.
    if (used < Chunk) continue;
    ok = std::fwrite(buffer, 1, used, file) == used;
    used = 0;
  }
  // The last partial chunk; fclose runs even after a failure, and its own failure also fails the
  // call.
  ok = ok && std::fwrite(buffer, 1, used, file) == used;
  ok = std::fclose(file) == 0 && ok;
  watch.Stop();
  seconds = watch.Seconds();
  return ok;
}

SideResult RunRegformTools(const RunConfig& config) {
  SideResult result;
  // Each run starts in a fresh, empty directory.
  std::filesystem::remove_all(RegformDirectory);
  std::filesystem::create_directory(RegformDirectory);
  if (!Job(result, ImportJob, {programs.regimport, RegformDirectory}, ToolCsvFileName,
           ProgramOutput)) {
    return result;
  }
  // E.g. 1000 records expect exactly "regimport: 1000 records added\n".
  const std::string added = "regimport: " + std::to_string(config.records) + " records added\n";
  if (ReadFile(ProgramOutput) != added) Fail(result, "import: regimport said something else");
  if (Job(result, ExportJob, {programs.regexport, RegformDirectory}, "", RegformExport)) {
    CheckRows(result, ExportJob, RegformExport, config.records);
  }
  Job(result, CheckJob, {programs.regcheck, RegformDirectory}, "", ProgramOutput);
  // The check job has already run on the intact database; deleting the TITLE index file gives the
  // repair job something to rebuild.
  std::filesystem::remove(std::string(RegformDirectory) + "/" + TitleIndexFile.file_name);
  if (Job(result, RepairJob, {programs.regcheck, "--repair", RegformDirectory}, "",
          ProgramOutput)) {
    // A plain check after the repair must find no faults.
    const ProgramRun again = RunProgram({programs.regcheck, RegformDirectory}, "", "");
    if (again.exit_code != 0) Fail(result, "repair: regcheck finds faults after the repair");
  }
  // Runs last, on the repaired database.
  StartAfterUncleanEnd(result);
  return result;
}

SideResult RunSqliteTools(const RunConfig& config) {
  SideResult result;
  // Leftovers are removed so the table can be created again.
  for (const char* name : {SqliteDatabase, SqliteJournal}) std::remove(name);
  const std::string& sqlite3 = programs.sqlite3;
  // Created untimed, before the import job.
  if (RunProgram({sqlite3, SqliteDatabase, CreateTable()}, "", "").exit_code != 0) {
    Fail(result, "import: the table could not be created");
    return result;
  }
  // --skip 1 leaves out the CSV header row, since the table already has its columns.
  const std::string import = std::string(".import --csv --skip 1 ") + ToolCsvFileName + " register";
  if (!Job(result, ImportJob,
           {sqlite3, SqliteDatabase, "PRAGMA journal_mode=DELETE", "PRAGMA synchronous=FULL",
            import},
           "", ProgramOutput)) {
    return result;
  }
  if (Job(result, ExportJob,
          {sqlite3, "-csv", "-header", SqliteDatabase,
           "SELECT * FROM register ORDER BY entry, rowid"},
          "", SqliteExport)) {
    CheckRows(result, ExportJob, SqliteExport, config.records);
  }
  // The output must be exactly "ok\n".
  if (Job(result, CheckJob, {sqlite3, SqliteDatabase, "PRAGMA integrity_check"}, "",
          ProgramOutput) &&
      ReadFile(ProgramOutput) != "ok\n") {
    Fail(result, "check: integrity_check did not say ok");
  }
  // REINDEX rebuilds the indexes; here no index was removed first.
  Job(result, RepairJob, {sqlite3, SqliteDatabase, "REINDEX"}, "", ProgramOutput);
  return result;
}

// Deletes the regform directory and every file the tool jobs made, including the shared CSV.
void RemoveToolFiles() {
  std::filesystem::remove_all(RegformDirectory);
  for (const char* name : {SqliteDatabase, SqliteJournal, RegformExport, SqliteExport,
                           ProgramOutput, ToolCsvFileName}) {
    std::remove(name);
  }
}

}  // namespace regform::bench
