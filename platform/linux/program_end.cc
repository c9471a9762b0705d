/*
 * Ends the program: runs the restore hook if one is set, flushes standard output, writes each note
 * to standard error as UTF-8, and exits.
 */
#include "platform/linux/program_end.h"

#include <cstdio>
#include <cstdlib>

#include "platform/cp437.h"

namespace regform {

void LinuxProgramEnd::Exit(int code) {
  if (restore_) restore_();
  std::fflush(stdout);
  for (const std::string& note : notes_) {
    for (char byte : note) std::fputs(Cp437ToUtf8(static_cast<uint8_t>(byte)), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  std::exit(code);
}

}  // namespace regform
