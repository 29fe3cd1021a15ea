/*
 * Round-trips and probes the PNG and JPEG codecs. Images built from seeded random bytes, or files
 * described chunk by chunk with PngLayout and make_png, go through encode_png and decode_image,
 * and the tests compare the decoded width, height, channels, bit depth and bytes. The layouts set
 * up palettes, transparency, sub-byte depths and damaged checksums directly. Further tests cover
 * image_to_rgba8, in both its copying form and its in-place form for moved images, and the
 * refusals that decode_image and decode_jpeg give for empty, damaged, truncated and oversized
 * input, down to their exact error texts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "image/image.h"
#include "test_files.h"

namespace tessary::image {
namespace {

using testing::make_jpeg;
using testing::make_png;
using testing::PngLayout;

// Every byte comes from a Mersenne Twister seeded with `seed`, so the same seed always gives the
// same pixels and a failing case can be rerun. byte_size() sets the buffer length, and at 16 bits
// the random bytes make arbitrary samples.
Image make_image(uint32_t w, uint32_t h, uint8_t channels, uint8_t depth, uint32_t seed) {
  Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.bit_depth = depth;
  img.data.resize(img.byte_size());
  std::mt19937 rng(seed);
  for (auto& b : img.data) b = uint8_t(rng());
  return img;
}

// Eight layouts each get their own seed, channels * 100 + depth, for example 316 for 3 channels at
// 16 bits. The decoded bytes must equal the input exactly, so the codec is lossless for all of
// them and hands back 16-bit samples in the byte order it was given.
TEST(PngCodec, EveryLayoutSurvivesEncodeAndDecode) {
  for (uint8_t channels : {1, 2, 3, 4}) {
    for (uint8_t depth : {8, 16}) {
      SCOPED_TRACE(::testing::Message() << int(channels) << " channels, " << int(depth) << " bits");
      const Image in = make_image(7, 5, channels, depth, channels * 100 + depth);
      auto png = encode_png(in);
      ASSERT_TRUE(png.ok()) << png.error();
      auto out = decode_image(*png);
      ASSERT_TRUE(out.ok()) << out.error();
      EXPECT_EQ(out->width, 7u);
      EXPECT_EQ(out->height, 5u);
      EXPECT_EQ(out->channels, channels);
      EXPECT_EQ(out->bit_depth, depth);
      EXPECT_EQ(out->data, in.data);
    }
  }
}

// Colour type 3 is an indexed PNG: three RGB palette entries, and one row holding pixels 0, 1 and
// 2. With a tRNS chunk the result has four channels, each palette colour followed by its alpha, so
// entry 0 gets 0 and entry 1 gets 128.
TEST(PngCodec, PaletteIsExpandedWithTransparencyAsAlpha) {
  PngLayout s;
  s.width = 3;
  s.color_type = 3;
  s.plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  s.trns = {0, 128};  // entry 2 has no alpha entry and stays opaque
  s.rows = {{0, 1, 2}};
  auto img = decode_image(make_png(s));
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->channels, 4);
  EXPECT_EQ(img->data, (std::vector<uint8_t>{10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255}));

  // With the tRNS chunk removed, the same file decodes to plain RGB and no alpha channel is added.
  s.trns.clear();
  auto opaque = decode_image(make_png(s));
  ASSERT_TRUE(opaque.ok()) << opaque.error();
  EXPECT_EQ(opaque->channels, 3);
  EXPECT_EQ(opaque->data, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

// Grey (type 0) at 1, 2 or 4 bits is stretched to the full 8-bit range, each step worth 255 /
// (2^depth − 1). At 2 bits that gives 0, 85, 170, 255; at 4 bits, 0x7 becomes 119 and 0x1 becomes
// 17. Palette indices (type 3) are unpacked most significant bits first and are looked up, not
// scaled: 0b11'10'01'00 picks entries 3, 2, 1, 0.
TEST(PngCodec, SubBytePalettesAndGreyAreUnpackedAndScaled) {
  struct Case {
    uint8_t depth, color_type;
    std::vector<uint8_t> row;  // 4 pixels, packed
    std::vector<uint8_t> want;
  };
  // Entry i is (i, i, i), so the expected bytes show directly which index each pixel selected.
  const std::vector<uint8_t> plte = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  const std::vector<Case> cases = {
      {1, 0, {0b1010'0000}, {255, 0, 255, 0}},
      {2, 0, {0b00'01'10'11}, {0, 85, 170, 255}},
      {4, 0, {0x0F, 0x71}, {0, 255, 119, 17}},
      {2, 3, {0b11'10'01'00}, {3, 3, 3, 2, 2, 2, 1, 1, 1, 0, 0, 0}},
      {4, 3, {0x01, 0x23}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << int(c.depth) << " type " << int(c.color_type));
    PngLayout s;
    s.width = 4;
    s.bit_depth = c.depth;
    s.color_type = c.color_type;
    if (c.color_type == 3) s.plte = plte;
    s.rows = {c.row};
    auto img = decode_image(make_png(s));
    ASSERT_TRUE(img.ok()) << img.error();
    // Every sub-byte input comes out at 8 bits a sample.
    EXPECT_EQ(img->bit_depth, 8);
    EXPECT_EQ(img->data, c.want);
  }
}

// A grey tRNS names one transparent grey as a 16-bit big-endian sample, so {0, 7} means 7: pixel 7
// gets alpha 0 and pixel 8 gets 255. For RGB, the three samples {1, 2, 3} name the one transparent
// colour, and (1, 2, 4) stays opaque.
TEST(PngCodec, GreyAndRgbTransparencyBecomeAlpha) {
  PngLayout grey;
  grey.width = 2;
  grey.color_type = 0;
  grey.trns = {0, 7};
  grey.rows = {{7, 8}};
  auto g = decode_image(make_png(grey));
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->channels, 2);
  EXPECT_EQ(g->data, (std::vector<uint8_t>{7, 0, 8, 255}));

  PngLayout rgb;
  rgb.width = 2;
  rgb.color_type = 2;
  rgb.trns = {0, 1, 0, 2, 0, 3};
  rgb.rows = {{1, 2, 3, 1, 2, 4}};
  auto c = decode_image(make_png(rgb));
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->channels, 4);
  EXPECT_EQ(c->data, (std::vector<uint8_t>{1, 2, 3, 0, 1, 2, 4, 255}));
}

// Grey is copied into R, G and B. Layouts without alpha get 255, and a grey+alpha pixel keeps its
// own alpha.
TEST(ImageToRgba8, ExpandsEveryLayout) {
  Image grey{2, 1, 1, 8, {0, 200}};
  EXPECT_EQ(image_to_rgba8(grey), (std::vector<uint8_t>{0, 0, 0, 255, 200, 200, 200, 255}));
  Image ga{1, 1, 2, 8, {9, 77}};
  EXPECT_EQ(image_to_rgba8(ga), (std::vector<uint8_t>{9, 9, 9, 77}));
  Image rgb{1, 1, 3, 8, {1, 2, 3}};
  EXPECT_EQ(image_to_rgba8(rgb), (std::vector<uint8_t>{1, 2, 3, 255}));

  // 16-bit samples become round(v * 255 / 65535).
  const uint16_t samples[4] = {0, 128, 32896, 65535};
  // The samples are placed with memcpy in host byte order, which the converter must read them in
  // for these results to hold. Dividing by 257 (65535 / 255): 128 gives 0.498, which rounds to 0,
  // and 32896 gives exactly 128.
  Image wide{1, 1, 4, 16, std::vector<uint8_t>(8)};
  std::memcpy(wide.data.data(), samples, 8);
  EXPECT_EQ(image_to_rgba8(wide), (std::vector<uint8_t>{0, 0, 128, 255}));
  // Each value lies just across a rounding edge: 129 / 257 ≈ 0.502 rounds up to 1, 385 / 257 ≈
  // 1.498 rounds down to 1, 386 / 257 ≈ 1.502 rounds up to 2, and 65406 / 257 ≈ 254.498 rounds
  // down to 254.
  const uint16_t more[4] = {129, 385, 386, 65406};
  std::memcpy(wide.data.data(), more, 8);
  EXPECT_EQ(image_to_rgba8(wide), (std::vector<uint8_t>{1, 1, 2, 254}));
}

// A decoded image with room for its RGBA form, of at most 4 bytes a pixel, is converted in its own
// memory, to the same bytes as the copying conversion: every layout, from PNG files and from a JPEG.
TEST(ImageToRgba8, MovedImageIsConvertedInItsOwnMemory) {
  // files and in_place run in parallel. in_place says whether a decoded pixel takes at most 32
  // bits (channels × depth), so that its RGBA form fits in the decoded buffer. 2 channels at 16
  // bits is exactly 32 and converts in place; 3 channels at 16 bits is 48 and needs a new buffer.
  std::vector<std::vector<uint8_t>> files;
  std::vector<bool> in_place;
  for (uint8_t channels : {1, 2, 3, 4}) {
    for (uint8_t depth : {8, 16}) {
      files.push_back(*encode_png(make_image(37, 23, channels, depth, channels + depth)));
      in_place.push_back(channels * depth <= 32);
    }
  }
  // The palette file decodes to 4 channels at 8 bits and the RGB JPEG to 3 channels at 8 bits, so
  // both of them are marked to convert in place.
  PngLayout palette;
  palette.width = 3;
  palette.color_type = 3;
  palette.plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  palette.trns = {0, 128};
  palette.rows = {{0, 1, 2}, {2, 1, 0}};
  files.push_back(make_png(palette));
  const Image rgb = make_image(37, 23, 3, 8, 9);
  files.push_back(testing::encode_jpeg(rgb.width, rgb.height, 3, rgb.data, false, 2));
  in_place.insert(in_place.end(), {true, true});
  for (size_t f = 0; f < files.size(); ++f) {
    SCOPED_TRACE(::testing::Message() << "file " << f);
    auto kept = decode_image(files[f]);
    // The third argument asks for the decoded buffer to leave room for the RGBA form. A side limit
    // of UINT32_MAX keeps every size decoded. The pixels must still match the plain decode.
    auto roomy = decode_image(files[f], UINT32_MAX, true);
    ASSERT_TRUE(kept.ok() && roomy.ok());
    EXPECT_EQ(roomy->data, kept->data);
    // The buffer's address is kept so the test can tell whether the converted vector reuses that
    // allocation.
    const uint8_t* memory = roomy->data.data();
    const std::vector<uint8_t> moved = image_to_rgba8(std::move(roomy).value());
    EXPECT_EQ(moved, image_to_rgba8(*kept));
    // Equal pointers mean the conversion happened in place, and this must match what in_place
    // expects for the file.
    EXPECT_EQ(moved.data() == memory, in_place[f]);
    // The moved-from Result's image is left with an empty data vector, because the conversion took
    // its buffer.
    EXPECT_TRUE(roomy->data.empty());
    // Without the room the moved image is converted into a buffer of its own, to the same bytes.
    EXPECT_EQ(image_to_rgba8(std::move(kept).value()), moved);
  }
}

TEST(DecodeImage, RejectsDamagedAndHostileInput) {
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(4096);
  for (auto& b : noise) b = uint8_t(rng());
  const Image small = make_image(40, 30, 4, 8, 1);
  std::vector<uint8_t> truncated = *encode_png(small);
  // Halving the file drops part of the image data and the end chunk, so the decode must fail
  // rather than return partial pixels.
  truncated.resize(truncated.size() / 2);
  PngLayout huge;
  huge.width = 100000;
  huge.height = 100000;
  // With no rows at all, the header announces about 10^10 pixels, far beyond the decoded-size
  // limit tested further down.
  huge.rows = {};
  PngLayout short_data;  // 400 MB of pixels announced, a few bytes of image data
  short_data.width = 10000;
  short_data.height = 10000;
  short_data.rows = {{0, 0, 0, 0}};
  std::vector<uint8_t> corrupt = *encode_png(small);
  // XOR with 0xFF flips every bit of the middle byte, which then disagrees with the checksum or
  // the length of the chunk it falls in.
  corrupt[corrupt.size() / 2] ^= 0xFF;

  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"empty", {}},
      {"random bytes", noise},
      {"PNG signature only", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}},
      {"truncated PNG", truncated},
      {"corrupted PNG", corrupt},
      {"100000x100000 PNG header", make_png(huge)},
      {"10000x10000 PNG with almost no data", make_png(short_data)},
      {"JPEG marker only", {0xFF, 0xD8, 0xFF}},
  };
  for (const auto& [name, bytes] : cases) {
    auto r = decode_image(bytes);
    EXPECT_FALSE(r.ok()) << name;
    // The error text is only examined on failure, so a wrong success is reported once, by the
    // check above, and error() is never asked of a success.
    if (!r.ok()) {
      EXPECT_FALSE(r.error().empty()) << name;
    }
  }
}

// A damaged checksum of an image-data chunk refuses the file, wherever the chunk lies; one of an
// ancillary chunk does not (its content is dropped, as libspng does by default).
TEST(PngCodec, RefusesDamagedChecksumsOfCriticalChunks) {
  // Each 6-pixel row has 24 bytes, and row y holds the value 40 * y + 7 throughout.
  PngLayout s;
  s.width = 6;
  s.height = 4;
  for (uint32_t y = 0; y < s.height; ++y) s.rows.push_back(std::vector<uint8_t>(24, uint8_t(40 * y + 7)));
  // The file's chunks as {type, data}; the image data split in two chunks.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> parts;
  const std::vector<uint8_t> whole = make_png(s);
  // Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
  // 4-byte type, the data and a 4-byte CRC, hence the step of 12 + len and the stop once fewer
  // than 12 bytes remain.
  for (size_t at = 8; at + 12 <= whole.size();) {
    const uint32_t len = (uint32_t(whole[at]) << 24) | (whole[at + 1] << 16) | (whole[at + 2] << 8) | whole[at + 3];
    std::string type(reinterpret_cast<const char*>(&whole[at + 4]), 4);
    std::vector<uint8_t> data(whole.begin() + long(at + 8), whole.begin() + long(at + 8 + len));
    if (type == "IDAT") {
      // The image-data chunk is split at len / 2 into two IDAT chunks, so a bad checksum can be
      // placed on either one; joined together, they still carry the same compressed stream.
      parts.push_back({"IDAT", {data.begin(), data.begin() + long(len / 2)}});
      parts.push_back({"IDAT", {data.begin() + long(len / 2), data.end()}});
    } else {
      parts.push_back({type, data});
      // A tEXt chunk right after IHDR gives an ancillary chunk whose checksum can be damaged.
      if (type == "IHDR") parts.push_back({"tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'}});
    }
    at += 12 + len;
  }
  // Rebuilds the file from parts, with testing::chunk writing each chunk and its checksum, and
  // flips the lowest bit of the last CRC byte of the nth chunk of `type`. seen counts only chunks
  // of that type, so a type that never occurs, such as "none", gives an undamaged file.
  auto file_with_bad_crc = [&](const std::string& type, int nth) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    int seen = 0;
    for (const auto& [t, data] : parts) {
      testing::chunk(out, t.c_str(), data);
      if (t == type && seen++ == nth) out.back() ^= 0x01;
    }
    return out;
  };

  const auto clean = decode_image(file_with_bad_crc("none", 0));
  ASSERT_TRUE(clean.ok()) << clean.error();
  // IEND carries no data, so its checksum covers only the type, yet damaging it still refuses the
  // file, just as damage to either IDAT chunk does.
  for (const auto& [type, nth] : std::vector<std::pair<std::string, int>>{{"IDAT", 0}, {"IDAT", 1}, {"IEND", 0}}) {
    auto r = decode_image(file_with_bad_crc(type, nth));
    ASSERT_FALSE(r.ok()) << type << " " << nth;
    EXPECT_EQ(r.error(), "invalid chunk checksum");
  }
  // A bad tEXt checksum is tolerated, and the pixels are the same as the clean file's.
  auto ancillary = decode_image(file_with_bad_crc("tEXt", 0));
  ASSERT_TRUE(ancillary.ok()) << ancillary.error();
  EXPECT_EQ(ancillary->data, clean->data);
}

// 16385 × 8192 × 4 = 536,903,680 bytes, which is 32,768 over the 536,870,912-byte limit, and the
// limit's value must appear in the error text.
TEST(DecodeImage, RefusesImagesOverTheDecodedSizeLimit) {
  // 16385 x 8192 RGBA needs just over 512 MiB; the header alone decides.
  PngLayout s;
  s.width = 16385;
  s.height = 8192;
  auto r = decode_image(make_png(s));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("536870912"), std::string::npos) << r.error();
}

// The second argument limits the width and the height. With 20, the 20×10 image decodes fully.
// With 19, the width is over the limit, and the decode still succeeds, carrying width, height and
// channels from the header but no pixels.
TEST(DecodeImage, AnImageWiderOrHigherThanTheSideLimitComesBackUndecoded) {
  PngLayout png;
  png.width = 20;
  png.height = 10;
  png.rows.assign(10, std::vector<uint8_t>(20 * 4, 9));
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> files = {
      {"PNG", make_png(png)}, {"JPEG", testing::make_progressive_jpeg(20, 10, 3)}};
  for (const auto& [name, bytes] : files) {
    auto within = decode_image(bytes, 20);
    ASSERT_TRUE(within.ok()) << name;
    EXPECT_EQ(within->data.size(), within->byte_size()) << name;
    auto beyond = decode_image(bytes, 19);
    ASSERT_TRUE(beyond.ok()) << name;
    EXPECT_EQ(beyond->width, 20u) << name;
    EXPECT_EQ(beyond->height, 10u) << name;
    EXPECT_EQ(beyond->channels, within->channels) << name;
    EXPECT_TRUE(beyond->data.empty()) << name;
  }
  // What the decoder refuses before it would allocate stays refused, with its own reason.
  PngLayout huge;
  huge.width = 16385;
  huge.height = 8192;
  // A side limit of 10000 does not turn the oversized image into an undecoded success: the size
  // refusal wins.
  auto refused = decode_image(make_png(huge), 10000);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("536870912"), std::string::npos) << refused.error();
}

// JPEG is lossy, so pixels are compared within a tolerance: 4 levels for the flat colour (200, 40,
// 90) and 2 for the flat grey of 130. The 9×9 grey image is not a whole number of 8×8 blocks.
TEST(JpegCodec, DecodesColourAndGrey) {
  std::vector<uint8_t> rgb(16 * 8 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 90;
  auto img = decode_image(make_jpeg(16, 8, 3, rgb));
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->width, 16u);
  EXPECT_EQ(img->height, 8u);
  EXPECT_EQ(img->channels, 3);
  for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(img->data[i], rgb[i], 4) << i;

  std::vector<uint8_t> grey(9 * 9, 130);
  auto g = decode_image(make_jpeg(9, 9, 1, grey));
  ASSERT_TRUE(g.ok()) << g.error();
  EXPECT_EQ(g->channels, 1);
  for (uint8_t v : g->data) EXPECT_NEAR(v, 130, 2);
}

// The decoder's own refusals and libjpeg-turbo's errors each come back with their text.
TEST(JpegCodec, RefusalsAndLibraryErrorsCarryTheirText) {
  // 501 scans is one over the cap of 500, while 500 itself is accepted below. A 60000-pixel side
  // at 3 bytes a pixel needs 60000 × 60000 × 3 = 10,800,000,000 bytes. PNG bytes given to the JPEG
  // decoder produce a message that shows their first two bytes in hex.
  const std::vector<std::pair<std::vector<uint8_t>, std::string>> cases = {
      {testing::make_empty_scan_jpeg(8, 501), "JPEG has more than 500 scans"},
      {testing::make_empty_scan_jpeg(60000, 1), "image too large: decoding needs 10800000000 bytes, limit 536870912"},
      {{0xFF, 0xD8, 0xFF}, "JPEG datastream contains no image"},
      {{0x89, 'P', 'N', 'G'}, "Not a JPEG file: starts with 0x89 0x50"},
  };
  for (const auto& [bytes, text] : cases) {
    auto r = decode_jpeg(bytes);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), text);
  }
  EXPECT_TRUE(decode_jpeg(testing::make_empty_scan_jpeg(8, 500)).ok());
}

// The file is cut at half its size, then at 200, 20 and 4 bytes. A cut file may still decode, so a
// success only has to show the right width and a full byte_size() buffer, and a failure a
// non-empty text.
TEST(JpegCodec, TruncatedOrDamagedFileNeverCrashes) {
  std::mt19937 rng(3);
  std::vector<uint8_t> px(64 * 48 * 3);
  for (auto& b : px) b = uint8_t(rng());
  const std::vector<uint8_t> jpeg = make_jpeg(64, 48, 3, px);
  for (size_t cut : {jpeg.size() / 2, size_t(200), size_t(20), size_t(4)}) {
    std::vector<uint8_t> part(jpeg.begin(), jpeg.begin() + cut);
    auto r = decode_image(part);
    if (r.ok()) {
      EXPECT_EQ(r->width, 64u);
      EXPECT_EQ(r->data.size(), r->byte_size());
    } else {
      EXPECT_FALSE(r.error().empty());
    }
  }
  std::vector<uint8_t> damaged = jpeg;
  // From byte 300 on, every 37th byte is replaced with a random one. A success must still hand
  // back a full buffer, and nothing more is demanded.
  for (size_t i = 300; i < damaged.size(); i += 37) damaged[i] = uint8_t(rng());
  auto r = decode_image(damaged);
  if (r.ok()) {
    EXPECT_EQ(r->data.size(), r->byte_size());
  }
}

}  // namespace
}  // namespace tessary::image
