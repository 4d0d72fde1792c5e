// What crashed or finished processes leave for clean-up and the setup check
// to judge: files and folders of a chosen age, and the id of a process that
// is gone.
#pragma once

#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <stdexcept>
#include <string>

namespace tvk_test {

// Sets the modification time of a file or folder to `seconds` ago.
inline void MakeOld(const std::string& path, int64_t seconds) {
  const time_t then = std::time(nullptr) - static_cast<time_t>(seconds);
  const struct timeval times[2] = {{then, 0}, {then, 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot age " + path);
}

// The id of a process that has ended (and been reaped).
inline int64_t GonePid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace tvk_test
