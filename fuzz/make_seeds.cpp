// make_seeds FOLDER: writes the seed corpus of every fuzz harness, one folder per harness, from the
// same builders the tests use. Run as a test, so the seeds always match the code.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/image.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace tessary::image;
using namespace tessary::image::testing;

namespace {

// Root of every harness folder; set from argv[1] by main.
fs::path out;

// Writes the bytes as the next file of out/harness, named by the count of entries already there,
// zero-padded to three digits: the first seed is "000", the third "002". Since main removes `out`
// first, numbering restarts at "000" on each run.
void seed(const std::string& harness, const std::vector<uint8_t>& bytes) {
  const fs::path folder = out / harness;
  fs::create_directories(folder);
  std::size_t n = 0;
  for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it) ++n;
  char name[16];
  std::snprintf(name, sizeof name, "%03zu", n);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

// Text seeds go in as their raw bytes.
void seed(const std::string& harness, const std::string& text) {
  seed(harness, std::vector<uint8_t>(text.begin(), text.end()));
}

// The image files shared by the decode_image and image_header seeds: eight PNGs from encode_png
// (one to four channels at depths 8 and 16), two hand-laid PNGs and five JPEGs.
std::vector<std::vector<uint8_t>> images() {
  std::vector<std::vector<uint8_t>> files;
  for (uint8_t channels : {1, 2, 3, 4}) {
    for (uint8_t depth : {8, 16}) {
      Image image;
      image.width = 5;
      image.height = 3;
      image.channels = channels;
      image.bit_depth = depth;
      // The data is sized by byte_size before it is filled; the pattern i * 37 wraps to a byte, so
      // i = 7 gives 259, stored as 3.
      image.data.resize(image.byte_size());
      for (std::size_t i = 0; i < image.data.size(); ++i) image.data[i] = uint8_t(i * 37);
      files.push_back(*encode_png(image));
    }
  }
  PngLayout palette;  // 2-bit palette with transparency
  palette.width = 5;
  palette.bit_depth = 2;
  palette.color_type = 3;
  palette.plte = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  palette.trns = {0, 128};
  // At 2 bits a pixel a row of width 5 needs two bytes: 0x1B packs indices 0, 1, 2, 3, and the top
  // two bits of 0x40 give the fifth pixel index 1. `trns` gives the alpha of palette entries 0 and
  // 1.
  palette.rows = {{0x1B, 0x40}};
  files.push_back(make_png(palette));
  PngLayout grey;  // 4-bit grey with a transparent level
  grey.width = 4;
  grey.bit_depth = 4;
  grey.color_type = 0;
  grey.trns = {0, 3};
  // At 4 bits 0x03 holds levels 0 and 3 and 0xF7 holds 15 and 7; the grey tRNS value is one 16-bit
  // sample, so level 3, which the second pixel has, is the transparent one.
  grey.rows = {{0x03, 0xF7}};
  files.push_back(make_png(grey));
  std::vector<uint8_t> rgb(12 * 10 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 11);
  // 12 x 10 pixels of 3 channels is the 360 bytes of `rgb`.
  files.push_back(make_jpeg(12, 10, 3, rgb));
  files.push_back(make_jpeg(9, 9, 1, std::vector<uint8_t>(81, 100)));
  files.push_back(make_progressive_jpeg(24, 16, 3, 2));
  files.push_back(make_progressive_jpeg(16, 16, 4));
  // A 64 x 64 announcement with 3 empty scans, the same shape the benchmark builds at full size.
  files.push_back(make_empty_scan_jpeg(64, 3));
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  out = argv[1];
  fs::remove_all(out);

  for (const auto& file : images()) {
    seed("decode_image", file);
    for (uint8_t extension : {0, 1}) {  // the header reader's last byte picks ".png" or ".jpg"
      std::vector<uint8_t> named = file;
      // The appended byte is dropped again by image_header, so a PNG also reaches the JPEG reader
      // and a JPEG the PNG reader.
      named.push_back(extension);
      seed("image_header", named);
    }
  }

  // CRLF and LF line ends, a count of zero, and "RIFF", which is not JASC text.
  for (const char* text : {"JASC-PAL\r\n0100\r\n2\r\n0 0 0\r\n255 255 255\r\n", "JASC-PAL\n0100\n1\n10 20 30\n",
                           "JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n4 5 6\r\n", "JASC-PAL\r\n0100\r\n0\r\n", "RIFF"})
    seed("jasc", std::string(text));

  // Spliced into the second settings seed as its one user palette; its id comes back with a
  // "user:" prefix in selectedPaletteId and paletteOrder, and bare in the palette commands below.
  const std::string palette =
      R"({"id":"3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b","name":"p","colors":[[1,2,3],[250,0,9]]})";
  // A minimal object, a full one, an array form and an object with a repeated key.
  for (const std::string& text : {
           std::string(
               R"({"paletteSize":16,"outputPath":"","filenameTemplate":"{original}_{colors}","scaleFactor":4})"),
           R"({
  "paletteSize": 8,
  "outputPath": "/tmp/out",
  "filenameTemplate": "{original}_{grid}",
  "scaleFactor": 2,
  "theme": "dark",
  "gridSize": 3,
  "selectedPaletteId": "user:3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b",
  "userPalettes": [)" +
               palette + R"(],
  "paletteOrder": ["builtin:pico_8", "user:3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b"],
  "scaleOnly": true
})",
           std::string(R"([16,"","{original}",1,"light",null,null,[],[],false])"),
           std::string(R"({"paletteSize":16,"paletteSize":8})"),
       })
    seed("settings_text", text);

  // Shared tail of the conversion arguments, appended after the first member of the two conversion
  // lines (hence the comma before it there). The file names across these lines are those
  // fresh_work_folder writes in the commands harness: a.png, c.jpg, sub and p.pal.
  const std::string request =
      R"("outputPath":"sub","paletteSize":4,"scaleFactor":2,"filenameTemplate":"{original}_{colors}","gridSize":null,"paletteId":null,"scaleOnly":false)";
  for (const std::string& line : {
           "convert_images\n{\"imagePaths\":[\"a.png\",\"c.jpg\"]," + request + "}",
           "start_batch_conversion\n{\"parentFolder\":\".\",\"folders\":[\"sub\"]," + request + "}",
           std::string("pause_conversion\n{}"),
           std::string("resume_conversion\n{}"),
           std::string("cancel_conversion\n{}"),
           std::string("get_image_info\n{\"paths\":[\"a.png\",\"c.jpg\"]}"),
           std::string("get_thumbnail\n{\"path\":\"a.png\"}"),
           std::string("expand_paths\n{\"paths\":[\"sub\",\"a.png\"]}"),
           std::string("is_directory\n{\"path\":\"sub\"}"),
           std::string("scan_folders_recursive\n{\"parentPath\":\".\"}"),
           std::string("open_folder\n{\"path\":\"sub\"}"),
           std::string("load_settings\n{}"),
           std::string(R"(save_settings
{"settings":{"paletteSize":16,"outputPath":"out","filenameTemplate":"{original}","scaleFactor":1}})"),
           std::string("get_builtin_palettes\n{}"),
           std::string("create_palette\n{\"name\":\"新しいパレット\",\"colors\":[[0,0,0],[9,9,9]]}"),
           std::string("import_palette\n{\"path\":\"p.pal\",\"name\":\"読み込み\"}"),
           std::string("export_palette\n{\"path\":\"e.pal\",\"colors\":[[1,2,3]]}"),
           std::string(R"(update_palette
{"id":"3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b","name":"n","colors":[[1,2,3]]})"),
           std::string("update_palette_name\n{\"id\":\"3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b\",\"name\":\"n\"}"),
           std::string("delete_user_palette\n{\"id\":\"3f1c2a3e-5b6d-4e7f-8a9b-0c1d2e3f4a5b\"}"),
           std::string("no_such_command\n{}"),
       })
    seed("commands", line);

  // Messages with page, id, cmd and args; the last has neither page nor args.
  for (
      const char* message : {
          R"({"page":"p","id":1,"cmd":"plugin:event|listen","args":{"event":"conversion-progress","target":{"kind":"Any"},"handler":1}})",
          R"({"page":"p","id":2,"cmd":"plugin:event|unlisten","args":{"event":"conversion-progress","eventId":1}})",
          R"({"page":"p","id":3,"cmd":"plugin:event|emit","args":{"event":"e","payload":{"a":[1,2]}}})",
          R"({"page":"p","id":4,"cmd":"plugin:event|emit_to","args":{"target":{"kind":"AnyLabel","label":"main"},"event":"e"}})",
          R"({"page":"p","id":5,"cmd":"plugin:event|emit_to","args":{"target":"main","event":"e","payload":null}})",
          R"({"page":"p","id":6,"cmd":"plugin:dialog|open","args":{"options":{"multiple":true,"filters":[{"name":"画像","extensions":["png","jpg"]}]}}})",
          R"({"page":"p","id":7,"cmd":"plugin:dialog|save","args":{"options":{"defaultPath":"/tmp/p.pal","title":"t"}}})",
          R"({"page":"p","id":8,"cmd":"plugin:dialog|ask","args":{"message":"m","kind":"warning","okLabel":"y"}})",
          R"({"page":"p","id":9,"cmd":"plugin:shell|open","args":{"path":"https://example.com/","with":null}})",
          R"({"page":"p","id":10,"cmd":"plugin:app|version","args":{}})",
          R"({"page":"p","id":11,"cmd":"plugin:fs|remove","args":{"path":"/"}})",
          R"({"page":"p","id":12,"cmd":"known_command","args":{}})",
          R"({"id":13,"cmd":"unknown"})",
      })
    seed("page_calls", std::string(message));

  // Plain keys, a percent-encoded slash, a folder path, a parent step, backslashes and a malformed
  // escape.
  for (const char* path : {"/", "/index.html", "/assets/index.js", "/assets%2Findex.css", "/about", "/docs/",
                           "/assets/", "/../index.html", "/%E3%81%82", "\\assets\\index.js", "/%ZZ"})
    seed("asset_path", std::string(path));

  // A photo-like image at a few colour counts, and a few colours repeated, opaque and not.
  {
    // The four header bytes give width 47 + 1 = 48, height 31 + 1 = 32, 15 + 1 = 16 colours and
    // mode 0; the 48 * 32 * 4 bytes that follow fill the image once without repeating.
    std::vector<uint8_t> photo = {47, 31, 15, 0};
    for (uint32_t i = 0; i < 48 * 32 * 4; ++i) photo.push_back(uint8_t((i * 37 + (i >> 6) * 11) ^ (i >> 3)));
    seed("kmeans", photo);
    // Byte 2 set to 63 gives 64 colours on the same pixels.
    photo[2] = 63;
    seed("kmeans", photo);
    // 21 x 21 pixels, 6 colours, mode 1; sixteen bytes follow the header, so min(8, max(1, 16 /
    // 4)) = 4 palette entries.
    seed("kmeans", std::vector<uint8_t>{20, 20, 5, 1, 250, 187, 3, 255, 10, 10, 10, 0, 128, 128, 128, 200, 0, 1, 2, 3});
    // 64 x 64 pixels, 4 colours, mode 2 (every pixel opaque), again with 4 palette entries.
    seed("kmeans", std::vector<uint8_t>{63, 63, 3, 2, 255, 0, 0, 255, 254, 0, 0, 255, 0, 0, 0, 1, 2, 0, 1, 1});
  }
  // Totals at and around 2^24 and 2^30 with distances that tie, and large distances.
  for (const uint64_t start : {uint64_t(0), uint64_t(16777216) << 20, uint64_t(16777000) << 20, uint64_t(1) << 50}) {
    std::vector<uint8_t> bytes(8);
    // The start value goes in as eight little-endian bytes.
    for (int b = 0; b < 8; ++b) bytes[b] = uint8_t(start >> (8 * b));
    for (uint32_t d : {1u, 3u, 5u, 0u, 195075u, 64u + 32u, 7u}) {
      // Each distance follows as three little-endian bytes, so every seed is 8 + 7 * 3 = 29 bytes.
      bytes.push_back(uint8_t(d));
      bytes.push_back(uint8_t(d >> 8));
      bytes.push_back(uint8_t(d >> 16));
    }
    seed("seeding_sums", bytes);
  }
  return 0;
}
