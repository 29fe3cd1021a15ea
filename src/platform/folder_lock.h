#pragma once
// An advisory lock that processes take to change the files of one folder one at a time.

#include <filesystem>

namespace tessary::platform {

// Holds an exclusive advisory lock (flock) on a folder for the object's life, waiting while another
// holder has it. The lock is on the folder itself, so it stays in force while files in the folder are
// replaced by rename (a lock on such a file would be lost with it), and it leaves nothing behind.
// Every open lock counts: two objects for the same folder in one process wait for each other too.
class FolderLock {
 public:
  enum class State {
    Held,
    NoFolder,     // the folder does not exist (yet): nothing is locked
    Unavailable,  // the folder cannot be opened or locked (e.g. a file system without such locks)
  };

  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace tessary::platform
