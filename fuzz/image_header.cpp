// The header reader: width and height from a file, the format chosen by the name's extension. The last
// byte of the input picks the extension (even: ".png", odd: ".jpg"); the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "image/image_files.h"

namespace {
std::string folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/tessary-fuzz-header.XXXXXX";
  FUZZ_CHECK(mkdtemp(name) != nullptr);
  folder = name;
  std::atexit([] {
    std::remove((folder + "/image.png").c_str());
    std::remove((folder + "/image.jpg").c_str());
    rmdir(folder.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string path = folder + (data[size - 1] % 2 == 0 ? "/image.png" : "/image.jpg");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size - 1, f) == size - 1);
  std::fclose(f);
  auto dimensions = tessary::image::read_image_dimensions(path);
  if (!dimensions.ok()) FUZZ_CHECK(!dimensions.error().empty());
  std::remove(path.c_str());
  return 0;
}
