// The JASC-PAL reader: whatever it accepts, the writer writes back and the reader reads the same.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "palette/jasc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary::palette;
  auto colors = parse_jasc(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!colors.ok()) {
    FUZZ_CHECK(colors.error().kind == PaletteError::Kind::Format);
    return 0;
  }
  auto again = parse_jasc(jasc_text(*colors));
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *colors);
  return 0;
}
