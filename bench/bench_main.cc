// regform_bench: our engine against SQLite on the same register records.
//
//   regform_bench [--small] [--n 10000,100000,1000000] [--runs 3] [--markdown FILE]
//                 [--dir DIR]
//
// For each N it writes REGISTER.Lod with N records made from a fixed seed in
// a new directory under DIR (default $TMPDIR or /tmp), runs the jobs on our
// engine in one child process and on SQLite in another, the two in turn as
// many times as --runs says, then the companion programs against the sqlite3
// tool on records.csv (tool_jobs.h), checks every run, and prints one table
// of the median times. --small runs small sizes once, quickly, for the test suite.
// The exit code is 0 only when every check passed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/child_process.h"
#include "bench/engine_jobs.h"
#include "bench/job_clock.h"
#include "bench/process_memory.h"
#include "bench/program_run.h"
#include "bench/record_maker.h"
#include "bench/sqlite_jobs.h"
#include "bench/sync_floor.h"
#include "bench/tool_jobs.h"
#include "register/database_files.h"

namespace regform::bench {
namespace {

// Every size's records come from this one seed, both in REGISTER.Lod and through RunConfig, so
// each run of a size gives both sides the same records.
constexpr uint64_t Seed = 19940311;
// The files the engine's jobs make in the work directory; RemoveWorkFiles unlinks them before each
// run.
constexpr const char* EngineFiles[] = {DataFileName, EntryIndexFile.file_name,
                                       TitleIndexFile.file_name, FloorFileName};

// Upper bound on --runs, kept below the 16 values that MedianSeconds takes from each field.
constexpr int MaxRuns = 9;

// Holds the full benchmark's defaults; ParseOptions overwrites them from the flags.
struct Options {
  std::vector<int64_t> sizes{10000, 100000, 1000000};
  int lookups = 100000;
  int adds = 1000;
  int runs = 3;
  std::string markdown;
  std::string dir;
};

// Parses a comma-separated list of counts, each from 1 to 2000000000; "2000,20000" gives {2000,
// 20000}. "2000x" fails because end stops at 'x', and "2000,,x" fails when strtoll reads nothing
// after the first comma. On failure the list may be left half filled, but the caller then gives
// up.
bool ParseSizes(const char* text, std::vector<int64_t>& sizes) {
  sizes.clear();
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    const long long value = std::strtoll(at, &end, 10);
    if (end == at || value < 1 || value > 2000000000) return false;
    sizes.push_back(value);
    // The next position is taken before the check below, which still looks at end, so the check
    // decides on the character that followed the number.
    at = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return false;
  }
  return !sizes.empty();
}

// A relative --markdown path is resolved against the starting directory, because Run later changes
// into a fresh work directory and then to /, where a relative name would point elsewhere. If
// getcwd fails, the path is returned as given.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

// Returns false on an unknown flag, or on a flag whose value is missing or out of range. Flags
// apply in order: "--n 5 --small" keeps {5} through sizes_given, and "--small --n 5" replaces the
// small sizes.
bool ParseOptions(int argc, char** argv, Options& options) {
  bool sizes_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--small") {
      if (!sizes_given) options.sizes = {2000, 20000};
      options.lookups = 5000;
      options.adds = 50;
      options.runs = 1;
    } else if (arg == "--runs" && has_value) {
      // atoi gives 0 for text that is not a number, so such a value is rejected by the range check
      // below.
      options.runs = std::atoi(argv[++i]);
      if (options.runs < 1 || options.runs > MaxRuns) return false;
    } else if (arg == "--n" && has_value) {
      if (!ParseSizes(argv[++i], options.sizes)) return false;
      sizes_given = true;
    } else if (arg == "--markdown" && has_value) {
      options.markdown = Absolute(argv[++i]);
    } else if (arg == "--dir" && has_value) {
      options.dir = argv[++i];
    } else {
      return false;
    }
  }
  // The work directory goes under $TMPDIR, unless it is unset or empty; then it goes under /tmp.
  if (options.dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    options.dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  return true;
}

// The files the engine's and SQLite's jobs make; unless the test data are
// to be kept for another run on the same data, also REGISTER.Lod, records.csv
// and the files the tool jobs leave.
void RemoveWorkFiles(bool keep_transfer_file = false) {
  // Errors from unlink are ignored; before the first run most of these files do not exist yet.
  for (const char* name : EngineFiles) unlink(name);
  for (const char* name : SqliteFiles) unlink(name);
  // Returning here keeps REGISTER.Lod, records.csv and the tool jobs' files, so the next run reads
  // the same test data.
  if (keep_transfer_file) return;
  unlink(TransferFileName);
  RemoveToolFiles();
}

// REGISTER.Lod with records 1..n, written through a fixed buffer so that the
// parent's memory does not grow with n (the children start as its copies).
bool WriteTransferFile(int64_t records, double& seconds) {
  // The static 64-record buffer is reused for every batch, and the same block is used on every
  // call.
  constexpr int Batch = 64;
  static RegisterRecord batch[Batch];
  Stopwatch watch;
  watch.Start();
  const int fd = open(TransferFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const RecordMaker maker(Seed);
  bool ok = true;
  for (int64_t first = 1; first <= records && ok; first += Batch) {
    // The last batch is cut short: with 100 records, the first batch holds 64 and the second
    // batch, starting at record 65, holds 36.
    const int count = static_cast<int>(std::min<int64_t>(Batch, records - first + 1));
    for (int i = 0; i < count; ++i) maker.Make(first + i, batch[i]);
    const size_t size = static_cast<size_t>(count) * sizeof(RegisterRecord);
    // A short write counts as a failure and ends the loop; it is not retried.
    ok = write(fd, batch, size) == static_cast<ssize_t>(size);
  }
  // close is called first, so the descriptor is closed even after a failed write; either failure
  // makes the result false.
  ok = close(fd) == 0 && ok;
  // The measured time covers making the records, writing them and closing the file.
  watch.Stop();
  seconds = watch.Seconds();
  return ok;
}

// Prints each measured job's user and system seconds; jobs with a negative time were not run and
// are skipped.
void PrintProcessorTime(std::FILE* out, const char* side, const SideResult& result) {
  std::fprintf(out, " %s", side);
  for (int job = 0; job < JobCount; ++job) {
    const JobMeasure& measure = result.jobs[job];
    if (measure.seconds < 0) continue;
    std::fprintf(out, " %s %.2f/%.2f;", JobName(static_cast<JobId>(job)), measure.user_seconds,
                 measure.system_seconds);
  }
}

double Milliseconds(double seconds) {
  return seconds * 1000.0;
}

double Mib(int64_t kib) {
  return static_cast<double>(kib) / 1024.0;
}

// Passing "- " as the bullet makes each line a Markdown list item; stdout gets no bullet. Each
// group of lines runs over every size before the next group starts.
void PrintNotes(std::FILE* out, const std::vector<SizeResult>& sizes, const char* bullet) {
  for (const SizeResult& size : sizes) {
    std::fprintf(out, "%sN=%lld regform's file calls (seek/read/write/sync):", bullet,
                 static_cast<long long>(size.config.records));
    // File calls are only printed for the engine's own five jobs, not for the companion programs.
    for (JobId job : {LoadJob, RebuildJob, LookupJob, ScanJob, AddJob}) {
      const FileCalls& calls = size.ours.file_calls[job];
      std::fprintf(out, " %s %lld/%lld/%lld/%lld;", JobName(job),
                   static_cast<long long>(calls.seeks), static_cast<long long>(calls.reads),
                   static_cast<long long>(calls.writes), static_cast<long long>(calls.syncs));
    }
    std::fprintf(out, "\n");
  }
  for (const SizeResult& size : sizes) {
    // The last figure is add divided by floor: a 4.2 ms add over a 2.1 ms floor prints 2.00. When
    // the floor was not measured (0 or less) it prints -1.
    const double add = size.ours.jobs[AddJob].median_op_seconds;
    const double floor = size.ours.sync_floor_seconds;
    std::fprintf(out,
                 "%sN=%lld median time of one add (ms): regform %.3f, SQLite journal %.3f, "
                 "SQLite WAL %.3f; one write and fsync of a 1396-byte slot, measured between "
                 "regform's adds: %.3f, regform's add over it %.2f\n",
                 bullet, static_cast<long long>(size.config.records), Milliseconds(add),
                 Milliseconds(size.sqlite.jobs[AddJob].median_op_seconds),
                 Milliseconds(size.sqlite.jobs[AddWalJob].median_op_seconds), Milliseconds(floor),
                 floor > 0 ? add / floor : -1.0);
  }
  for (const SizeResult& size : sizes) {
    std::fprintf(out, "%sN=%lld processor time user/system (s), test data included:", bullet,
                 static_cast<long long>(size.config.records));
    PrintProcessorTime(out, "regform", size.ours);
    PrintProcessorTime(out, "SQLite", size.sqlite);
    std::fprintf(out, "\n");
  }
  for (const SizeResult& size : sizes) {
    const SideResult& ours = size.ours;
    std::fprintf(out,
                 "%sN=%lld (%d lookups, %d adds, %d runs of each side; times are their "
                 "medians): REGISTER.Lod written in %.2f s, records.csv in %.2f s; regform "
                 "private memory %.1f MiB before the first job, peak %.1f MiB; mapped file pages "
                 "%.1f MiB before, peak %.1f MiB; engine heap %lld "
                 "bytes in %lld blocks at start-up, %lld blocks after; operator new during "
                 "the jobs: %lld calls, %+lld bytes held at the end\n",
                 bullet, static_cast<long long>(size.config.records), size.config.lookups,
                 size.config.adds, size.runs, size.transfer_file_seconds, size.csv_file_seconds,
                 Mib(ours.start_memory.private_kib), Mib(ours.peak_memory.private_kib),
                 Mib(ours.start_memory.mapped_kib), Mib(ours.peak_memory.mapped_kib),
                 static_cast<long long>(ours.heap_bytes), static_cast<long long>(ours.heap_blocks),
                 static_cast<long long>(ours.heap_blocks_after_start),
                 static_cast<long long>(ours.new_calls),
                 static_cast<long long>(ours.new_live_growth));
  }
  // The spread needs two or more sizes; this matches PeakSpreadKib, which returns -1 with fewer
  // measured sizes.
  if (sizes.size() >= 2) {
    std::fprintf(out, "%sspread of regform's peak private memory over the sizes (KiB):", bullet);
    for (JobId job : OurJobs) {
      std::fprintf(out, " %s %lld;", JobName(job),
                   static_cast<long long>(PeakSpreadKib(sizes, job)));
    }
    std::fprintf(out, " sampled every %d ms during each engine job, every %d ms during a program\n",
                 SamplingIntervalMs, ProgramSamplingIntervalMs);
  }
}

// Returns false when the file cannot be opened, or when fclose fails; fclose also reports buffered
// writes that did not reach the file.
bool WriteMarkdown(const std::string& path, const std::vector<SizeResult>& sizes,
                   const std::vector<std::string>& failures) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  PrintMarkdown(out, sizes);
  std::fprintf(out, "\n");
  PrintNotes(out, sizes, "- ");
  std::fprintf(out, "- checks: %s\n", failures.empty() ? "all passed" : "FAILED");
  for (const std::string& failure : failures) std::fprintf(out, "  - %s\n", failure.c_str());
  return std::fclose(out) == 0;
}

// Returns 2 when the tools, the work directory, the test data or the Markdown file fail, 1 when
// any check failed, and 0 otherwise.
int Run(const Options& options) {
  if (!FindToolPrograms()) return 2;
  // mkdtemp replaces the XXXXXX in place inside work's buffer. The chdir that follows makes every
  // file name in the benchmark relative to this new directory.
  std::string work = options.dir + "/regform-bench-XXXXXX";
  if (mkdtemp(work.data()) == nullptr || chdir(work.c_str()) != 0) {
    std::fprintf(stderr, "regform_bench: cannot make a work directory in %s\n",
                 options.dir.c_str());
    return 2;
  }
  std::vector<SizeResult> sizes;
  sizes.reserve(options.sizes.size());
  for (int64_t records : options.sizes) {
    SizeResult size;
    size.config = RunConfig{records, options.lookups, options.adds, Seed};
    std::fprintf(stderr, "N=%lld: writing REGISTER.Lod\n", static_cast<long long>(records));
    // Clears everything, test data included, so that nothing from the previous size carries over.
    RemoveWorkFiles();
    if (!WriteTransferFile(records, size.transfer_file_seconds) ||
        !WriteToolCsvFile(size.config, size.csv_file_seconds)) {
      std::fprintf(stderr, "regform_bench: cannot write the test data in %s\n", work.c_str());
      return 2;
    }
    // The two sides take turns, so that a slow spell of the machine falls
    // on both rather than on all runs of one.
    std::vector<SideResult> ours(options.runs), sqlite(options.runs);
    for (int run = 0; run < options.runs; ++run) {
      // Each run starts from the same REGISTER.Lod and records.csv, but without the database files
      // of earlier runs.
      RemoveWorkFiles(/*keep_transfer_file=*/true);
      std::fprintf(stderr, "N=%lld: regform, run %d\n", static_cast<long long>(records), run + 1);
      // Each side's jobs and its programs run in a fresh child forked from this process, so what
      // one run loads does not stay in memory for the next run.
      ours[run] = RunInChild(RunEngineJobs, size.config);
      // Puts the programs' jobs, from ImportJob on, into this run's result; a program failure is
      // only recorded when the engine jobs had none.
      TakeToolJobs(ours[run], RunInChild(RunRegformTools, size.config));
      std::fprintf(stderr, "N=%lld: SQLite, run %d\n", static_cast<long long>(records), run + 1);
      sqlite[run] = RunInChild(RunSqliteJobs, size.config);
      TakeToolJobs(sqlite[run], RunInChild(RunSqliteTools, size.config));
    }
    // Times become medians over the runs and memory peaks become the largest; the other fields
    // come from the first failing run, or else from the first run.
    size.ours = MedianOfRuns(ours.data(), options.runs);
    size.sqlite = MedianOfRuns(sqlite.data(), options.runs);
    size.runs = options.runs;
    sizes.push_back(size);
  }
  RemoveWorkFiles();
  // The process leaves the work directory before removing it; rmdir fails quietly if anything is
  // still in it.
  if (chdir("/") == 0) rmdir(work.c_str());

  // Failures are worked out once, before printing, so stdout, the Markdown file and the exit code
  // all report the same list.
  const std::vector<std::string> failures = Failures(sizes);
  PrintTable(stdout, sizes);
  PrintNotes(stdout, sizes, "");
  for (const std::string& failure : failures) std::printf("FAILED: %s\n", failure.c_str());
  if (failures.empty()) std::printf("all checks passed\n");
  // The Markdown file is written after stdout; if it cannot be written, the result is 2 even when
  // every check passed.
  if (!options.markdown.empty() && !WriteMarkdown(options.markdown, sizes, failures)) {
    std::fprintf(stderr, "regform_bench: cannot write %s\n", options.markdown.c_str());
    return 2;
  }
  return failures.empty() ? 0 : 1;
}

}  // namespace
}  // namespace regform::bench

// Bad arguments print the usage and exit with 2, the same code Run uses for setup errors.
int main(int argc, char** argv) {
  regform::bench::Options options;
  if (!regform::bench::ParseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: regform_bench [--small] [--n 10000,100000,1000000] [--runs 3] "
                 "[--markdown FILE] [--dir DIR]\n");
    return 2;
  }
  return regform::bench::Run(options);
}
