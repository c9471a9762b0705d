#include "tests/engine/engine_fixture.h"

#include <cstdlib>
#include <cstring>

namespace regform {
namespace {

// The value after head on the log's line that starts with it, or "".
std::string LogValue(const std::string& log, const std::string& head) {
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    if (log.compare(at, head.size(), head) == 0)
      return log.substr(at + head.size(), end - at - head.size());
    at = end + 2;
  }
  return "";
}

}  // namespace

EngineFixture::EngineFixture() {
  StartEngine(platform.Get());
}

FatalStop EngineFixture::RunToFatal(const std::function<void()>& body) {
  platform.files.Remove("VACCESS.ERR");
  platform.keyboard.Push(' ');
  FatalStop stop;
  try {
    body();
  } catch (const ProgramStopped& end) {
    stop.stopped = true;
    stop.exit_code = end.code;
  }
  stop.error_code = Engine().error_code;
  stop.logged = platform.files.Exists("VACCESS.ERR");
  if (stop.logged) {
    const std::vector<uint8_t>& bytes = platform.files.Contents("VACCESS.ERR");
    stop.log.assign(bytes.begin(), bytes.end());
    stop.file = LogValue(stop.log, "File: ");
    const std::string record = LogValue(stop.log, "Record: ");
    if (!record.empty())
      stop.record = static_cast<RecordNumber>(std::strtol(record.c_str(), nullptr, 10));
  }
  return stop;
}

}  // namespace regform
