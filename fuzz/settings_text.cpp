// The settings file's reader: whatever record it reads, the settings writer writes a text that reads
// back as the same record.
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "json/json.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessary;
  auto record = json::read_text<settings::AppSettings>(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!record.ok()) {
    FUZZ_CHECK(!record.error().empty());
    return 0;
  }
  json::Json value;
  settings::to_json(value, *record);
  auto text = json::write_indented(value);
  FUZZ_CHECK(text.ok());
  auto again = json::read_text<settings::AppSettings>(*text);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(*again == *record);
  return 0;
}
