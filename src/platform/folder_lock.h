#pragma once
// An advisory lock that processes take to change the files of one folder one at a time.

#include <chrono>
#include <filesystem>

namespace tessary::platform {

// Holds an exclusive advisory lock (flock) on a folder for the object's life, waiting up to
// `longest_wait` while another holder has it. The lock is on the folder itself, so it stays in force
// while files in the folder are replaced by rename (a lock on such a file would be lost with it), and it
// leaves nothing behind. Every open lock counts: two objects for the same folder in one process wait for
// each other too. A holder that keeps it longer (any process that can open the folder can take it) is
// not waited for without end: the object then holds nothing.
class FolderLock {
 public:
  enum class State {
    Held,
    NoFolder,     // the folder does not exist (yet): nothing is locked
    Unavailable,  // the folder cannot be opened or locked (e.g. a file system without such locks)
    Busy,         // another holder kept it for all of `longest_wait`: nothing is locked
  };

  static constexpr std::chrono::milliseconds kLongestWait{2000};

  explicit FolderLock(const std::filesystem::path& folder, std::chrono::milliseconds longest_wait = kLongestWait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace tessary::platform
