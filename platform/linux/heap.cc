/*
 * Reports the memory the kernel calls available (the MemAvailable line of /proc/meminfo, else
 * sysinfo's free RAM) and hands out zeroed calloc blocks.
 */
#include "platform/linux/heap.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>

namespace regform {

uint64_t LinuxHeap::TotalFree() {
  if (FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, meminfo) != nullptr) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    }
    std::fclose(meminfo);
    if (found) return uint64_t(kilobytes) * 1024;
  }
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return uint64_t(info.freeram) * info.mem_unit;
}

void* LinuxHeap::Allocate(size_t size) {
  // A size of zero still asks for one byte, so a real block comes back.
  return std::calloc(1, size == 0 ? 1 : size);
}

}  // namespace regform
