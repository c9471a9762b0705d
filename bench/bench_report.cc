/*
 * Turns the per-size results into the failure list and into the plain and Markdown tables. Both
 * tables go through PrintRows, which walks Rows in order and, within each row, every size, so one
 * job's sizes stay together. Each row pairs one regform job with one SQLite job. Failures combines
 * each side's own failure, the agreement of the two sides' digests, the engine's heap counts and
 * the spread of peak memory over sizes.
 */
#include "bench/bench_report.h"

#include <algorithm>

namespace regform::bench {
namespace {

// Rows of the table: our add is compared with both SQLite journal modes.
struct Row {
  const char* label;
  JobId ours;
  JobId sqlite;
};
// The order of this table sets the order of the rows in both outputs.
constexpr Row Rows[] = {
    {"load", LoadJob, LoadJob},
    {"rebuild", RebuildJob, RebuildJob},
    {"lookup", LookupJob, LookupJob},
    {"scan", ScanJob, ScanJob},
    {"add (journal)", AddJob, AddJob},
    {"add (WAL)", AddJob, AddWalJob},
    {"import", ImportJob, ImportJob},
    {"export", ExportJob, ExportJob},
    {"check", CheckJob, CheckJob},
    {"repair (I4)", RepairJob, RepairJob},
    {"unclean start", StartJob, StartJob},
};

struct Cells {
  // Each cell is 32 bytes; snprintf cuts anything longer.
  char ours[32], sqlite[32], ratio[32];
  char ours_private[32], ours_mapped[32], sqlite_private[32], sqlite_mapped[32];
};

void Seconds(char (&cell)[32], double seconds) {
  // A negative time means the job was not run (JobMeasure starts at -1) and is shown as "-".
  if (seconds < 0) {
    std::snprintf(cell, sizeof cell, "-");
  } else {
    std::snprintf(cell, sizeof cell, "%.3f", seconds);
  }
}

void Mib(char (&cell)[32], int64_t kib) {
  // A negative peak means it was never measured and is shown as "-".
  if (kib < 0) {
    std::snprintf(cell, sizeof cell, "-");
  } else {
    std::snprintf(cell, sizeof cell, "%.1f", static_cast<double>(kib) / 1024.0);
  }
}

Cells MakeCells(const SizeResult& size, const Row& row) {
  Cells cells;
  const JobMeasure& ours = size.ours.jobs[row.ours];
  const JobMeasure& sqlite = size.sqlite.jobs[row.sqlite];
  Seconds(cells.ours, ours.seconds);
  Seconds(cells.sqlite, sqlite.seconds);
  // The ratio needs a positive SQLite time to avoid dividing by zero; 1.200 s over 0.400 s prints
  // "3.00".
  if (ours.seconds >= 0 && sqlite.seconds > 0) {
    std::snprintf(cells.ratio, sizeof cells.ratio, "%.2f", ours.seconds / sqlite.seconds);
  } else {
    std::snprintf(cells.ratio, sizeof cells.ratio, "-");
  }
  Mib(cells.ours_private, ours.peak.private_kib);
  Mib(cells.ours_mapped, ours.peak.mapped_kib);
  Mib(cells.sqlite_private, sqlite.peak.private_kib);
  Mib(cells.sqlite_mapped, sqlite.peak.mapped_kib);
  return cells;
}

// One line a job and size, by the format `line`, which takes the job's
// label, N (a long long) and the seven cells, in the order of the headings.
[[gnu::format(printf, 3, 0)]] void PrintRows(std::FILE* out, const std::vector<SizeResult>& sizes,
                                             const char* line) {
  for (const Row& row : Rows) {
    for (const SizeResult& size : sizes) {
      const Cells cells = MakeCells(size, row);
      std::fprintf(out, line, row.label, static_cast<long long>(size.config.records), cells.ours,
                   cells.sqlite, cells.ratio, cells.ours_private, cells.ours_mapped,
                   cells.sqlite_private, cells.sqlite_mapped);
    }
  }
}

void CheckSide(std::vector<std::string>& failures, const SizeResult& size, const char* side,
               const SideResult& result) {
  if (result.ok) return;
  failures.push_back("N=" + std::to_string(size.config.records) + ", " + side + ": " +
                     result.failure);
}

void CheckEngineMemory(std::vector<std::string>& failures, const SizeResult& size) {
  const std::string at = "N=" + std::to_string(size.config.records) + ": ";
  const SideResult& ours = size.ours;
  // Any heap request after start-up counts as a failure, whatever its size.
  if (ours.heap_blocks_after_start != 0) {
    failures.push_back(at + "the engine asked the heap for " +
                       std::to_string(ours.heap_blocks_after_start) + " blocks after start-up");
  }
  // Any net growth, positive or negative, is a failure.
  if (ours.new_live_growth != 0) {
    failures.push_back(at + "operator new holds " + std::to_string(ours.new_live_growth) +
                       " more bytes after the jobs than before");
  }
}

}  // namespace

int64_t PeakSpreadKib(const std::vector<SizeResult>& sizes, JobId job) {
  // Sizes whose peak was not measured are left out, and only the measured ones are counted.
  int64_t low = INT64_MAX, high = INT64_MIN;
  int measured = 0;
  for (const SizeResult& size : sizes) {
    const int64_t peak = size.ours.jobs[job].peak.private_kib;
    if (peak < 0) continue;  // a program that ended before its memory was first read
    low = std::min(low, peak);
    high = std::max(high, peak);
    ++measured;
  }
  // Peaks of 3000, 3200 and 2900 KiB give a spread of 300.
  return measured < 2 ? -1 : high - low;
}

std::vector<std::string> Failures(const std::vector<SizeResult>& sizes) {
  std::vector<std::string> failures;
  for (const SizeResult& size : sizes) {
    CheckSide(failures, size, "regform", size.ours);
    CheckSide(failures, size, "SQLite", size.sqlite);
    const std::string at = "N=" + std::to_string(size.config.records) + ": ";
    // The digests are only compared when both sides passed their own checks.
    if (size.ours.ok && size.sqlite.ok && size.ours.scan_digest != size.sqlite.scan_digest) {
      failures.push_back(at + "the scans differ between regform and SQLite");
    }
    if (size.ours.ok && size.sqlite.ok && size.ours.lookup_digest != size.sqlite.lookup_digest) {
      failures.push_back(at + "the lookups found different records in regform and SQLite");
    }
    if (size.ours.ok) CheckEngineMemory(failures, size);
  }
  int64_t fewest = INT64_MAX, most = 0;
  for (const SizeResult& size : sizes) {
    fewest = std::min(fewest, size.config.records);
    most = std::max(most, size.config.records);
  }
  // The programs' allowance grows with the span of the sizes. For 10000 and 1000000 records it is
  // 8 * 990000 / 8 / 1024, which is 966 KiB; with the tolerance, the limit becomes 1478 KiB.
  const int64_t tool_bits_kib = sizes.empty() ? 0 : ToolBitsPerRecord * (most - fewest) / 8 / 1024;
  for (JobId job : OurJobs) {
    // The job >= ImportJob test relies on the companion programs' jobs coming last in JobId.
    const int64_t allowed = FlatMemoryToleranceKib + (job >= ImportJob ? tool_bits_kib : 0);
    const int64_t spread = PeakSpreadKib(sizes, job);
    // A spread of -1 never exceeds the limit, so a job whose peak was measured at fewer than two
    // sizes passes.
    if (spread > allowed) {
      failures.push_back(std::string("regform's peak private memory in ") + JobName(job) +
                         " grows by " + std::to_string(spread) + " KiB over the sizes (" +
                         std::to_string(allowed) + " KiB allowed)");
    }
  }
  return failures;
}

void PrintTable(std::FILE* out, const std::vector<SizeResult>& sizes) {
  std::fprintf(out, "%-14s %9s %10s %10s %6s %28s %28s\n", "job", "N", "regform s", "SQLite s",
               "ratio", "regform MiB private/mapped", "SQLite MiB private/mapped");
  // The field widths line up under the headings: 19 + " / " + 6 makes the 28 of each memory
  // heading.
  PrintRows(out, sizes, "%-14s %9lld %10s %10s %6s %19s / %6s %19s / %6s\n");
}

void PrintMarkdown(std::FILE* out, const std::vector<SizeResult>& sizes) {
  std::fprintf(out,
               "| job | N | regform (s) | SQLite (s) | ratio regform/SQLite | regform private "
               "(MiB) | regform mapped file pages (MiB) | SQLite private (MiB) | SQLite mapped "
               "file pages (MiB) |\n");
  std::fprintf(out, "|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  PrintRows(out, sizes, "| %s | %lld | %s | %s | %s | %s | %s | %s | %s |\n");
}

}  // namespace regform::bench
