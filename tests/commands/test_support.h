#pragma once
// Temporary folders and small files for the command tests.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = "/tmp/tessary-commands-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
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
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

inline void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_text(const std::string& path, const std::string& text) {
  write_bytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file of the given size without writing its bytes.
inline void make_sized_file(const std::string& path, std::uint64_t size) {
  write_text(path, "");
  std::filesystem::resize_file(path, size);
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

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

}  // namespace test_support
