#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when the test ends, and the
// small whole-file writes and reads the tests make in it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tessary::testing {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = "/tmp/tessary-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Make everything writable again first, so a test that removed permissions leaves nothing behind.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_symlink()) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
    if (ec) {
      // Trees deeper than the longest path the system accepts need a remover that works from handles.
      std::string cmd = "rm -rf -- '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `relative` inside the folder ("a/b.png" names b.png in the sub-folder a).
  std::string operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

 private:
  std::string path_;
};

// Creates or truncates the file, and any missing folder above it, with exactly these bytes.
inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file of the given size without writing its bytes.
inline void make_sized_file(const std::filesystem::path& path, std::uint64_t size) {
  write_text(path, "");
  std::filesystem::resize_file(path, size);
}

// The whole file; empty when it cannot be read.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void make_dirs(const std::filesystem::path& path) { std::filesystem::create_directories(path); }

// A chain of `depth` folders named `name` below `base`, made from handles so that it may reach deeper
// than the longest path the system accepts. Calls `at_level(fd, level)` inside each new folder.
template <class F>
void make_deep_chain(const std::string& base, const std::string& name, int depth, F at_level) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY);
  for (int level = 1; level <= depth && fd >= 0; ++level) {
    ::mkdirat(fd, name.c_str(), 0755);
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    fd = next;
    if (fd >= 0) at_level(fd, level);
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace tessary::testing
