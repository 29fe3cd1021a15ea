/*
 * Tests listing images by header, making 80-pixel thumbnails as PNG data URLs, and the read
 * failures these share with single-file conversion. The helpers make PNG files of an exact byte
 * size and decode a returned data URL back into an image. `get_image_info` fails as a whole when
 * any named file cannot be examined, but silently drops files over the size limit. The thumbnail
 * tests drive `thumbnail_data_url` both directly and through `dispatch_command`, including two
 * concurrent calls. The file ends with Base64 padding cases.
 */
#include "commands/image_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>

#include "commands/convert_file.h"
#include "commands/dispatch.h"
#include "commands/folders.h"
#include "fixtures.h"
#include "image/image.h"
#include "image/image_files.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using support::TempFolder;

namespace {

// A valid PNG header followed by padding up to `size` bytes: the header reads, the size is what counts.
void padded_png(const std::string& path, std::uint64_t size) {
  auto bytes = fixtures::png_bytes(3, 2);
  // Zero padding after a complete 3 × 2 PNG leaves its header readable, so the file's size can be
  // set exactly without changing the dimensions read.
  bytes.resize(size, 0);
  support::write_bytes(path, bytes);
}

tessary::image::Image decode_data_url(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  // The URL must start with the PNG data-URL prefix, and only the part after it is Base64-decoded.
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  auto png = fixtures::base64_decode(url.substr(prefix.size()));
  auto img = tessary::image::decode_png(png);
  EXPECT_TRUE(img.ok());
  return img.ok() ? *img : tessary::image::Image{};
}

}  // namespace

TEST(GetImageInfo, RecordsFromTheHeaderAndTheSizeLimit) {
  TempFolder t;
  // The limit is 20971520 bytes: a file of exactly that size is listed, and one byte more is
  // dropped.
  padded_png(t / "exact.png", MAX_IMAGE_FILE_BYTES);
  padded_png(t / "over.png", MAX_IMAGE_FILE_BYTES + 1);
  support::write_bytes(t / "photo.JPG", fixtures::jpeg_bytes(7, 5));

  auto r = get_image_info({t / "exact.png", t / "over.png", t / "photo.JPG"});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);  // the oversized file is dropped without a word
  // The id joins the name and byte size with an underscore, and listing leaves `thumbnailUrl`
  // empty.
  EXPECT_EQ(to_json((*r)[0]).dump(), "{\"id\":\"exact.png_20971520\",\"name\":\"exact.png\",\"path\":\"" +
                                         t / "exact.png" +
                                         "\",\"size\":20971520,\"width\":3,\"height\":2,\"thumbnailUrl\":\"\"}");
  EXPECT_EQ((*r)[1].width, 7u);
  EXPECT_EQ((*r)[1].height, 5u);

  // An empty list is a success with no records, not an error.
  EXPECT_TRUE(get_image_info({}).ok());
  EXPECT_TRUE(get_image_info({})->empty());
}

TEST(GetImageInfo, FailuresOfTheWholeCall) {
  TempFolder t;
  padded_png(t / "ok.png", 100);
  padded_png(t / "a.png", MAX_IMAGE_FILE_BYTES + 1);
  padded_png(t / "b.png", MAX_IMAGE_FILE_BYTES + 1);
  padded_png(t / "png-named.jpg", 100);
  support::make_dirs(t / "folder.png");
  // A header whose width byte was damaged: its checksum no longer matches, so no size is read from it.
  auto damaged = fixtures::png_bytes(3, 2);
  damaged[19] = 0x7f;
  support::write_bytes(t / "damaged.png", damaged);

  struct Case {
    std::vector<std::string> paths;
    std::string prefix;
  };
  // Each case fails the whole call, and only the message prefix is compared.
  const std::vector<Case> cases = {
      {{t / "a.png", t / "b.png"}, "すべてのファイルが20MBの制限を超えています: a.png, b.png"},
      {{t / "ok.png", t / "missing.png", t / "a.png"}, "メタデータ取得失敗: No such file or directory"},
      {{t / "png-named.jpg"}, "画像サイズ取得失敗: "},
      {{t / "folder.png"}, "画像サイズ取得失敗: "},
      {{t / "damaged.png"}, "画像サイズ取得失敗: "},
      // Up to the NUL byte this names ok.png; the whole text names no file.
      {{t / "ok.png" + std::string(1, '\0') + "/x.png"}, "メタデータ取得失敗: Invalid argument"},
  };
  // This is written after the cases so that it is examined on its own below; a `.gif` file fails
  // at the size step.
  support::write_text(t / "notes.gif", "x");
  for (const auto& c : cases) {
    auto r = get_image_info(c.paths);
    ASSERT_FALSE(r.ok()) << c.prefix;
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  auto gif = get_image_info({t / "notes.gif"});
  ASSERT_FALSE(gif.ok());
  EXPECT_EQ(gif.error().rfind("画像サイズ取得失敗: ", 0), 0u);
}

// Pipes and devices named like images, and a file larger than any decoder accepts: each command fails
// at once with its read-failure text instead of waiting for a writer or reading without end.
TEST(ImageReads, PipesDevicesAndHugeFilesFailAtOnce) {
  TempFolder t;
  ASSERT_EQ(::mkfifo((t / "pipe.png").c_str(), 0600), 0);
  // Opening read-write without blocking keeps a writer on the pipe, so a reader would wait forever
  // rather than see end of file; the commands must fail with "Invalid argument" instead.
  const int silent_writer = ::open((t / "pipe.png").c_str(), O_RDWR | O_NONBLOCK);  // keeps the pipe open
  ASSERT_GE(silent_writer, 0);
  std::filesystem::create_symlink("/dev/zero", t / "zero.png");
  std::filesystem::create_symlink("/dev/urandom", t / "random.jpg");
  // The sparse file is one byte past the read limit, and each command that reads it reports "File
  // too large".
  support::make_sized_file(t / "huge.png", tessary::image::MAX_IMAGE_READ_BYTES + 1);  // sparse
  support::make_dirs(t / "out");
  // This is a plain copy that keeps the original name, so any partial output would show up in
  // `out`, which must stay empty.
  ConvertOptions copy;
  copy.scale_only = true;
  copy.filename_template = "{original}";

  const std::string invalid = "Invalid argument", too_large = "File too large";
  for (const char* name : {"pipe.png", "zero.png", "random.jpg", "huge.png"}) {
    SCOPED_TRACE(name);
    const std::string why = std::string(name) == "huge.png" ? too_large : invalid;
    if (std::string(name) != "huge.png") {  // that one is over the listing's size limit and never read
      auto info = get_image_info({t / name});
      ASSERT_FALSE(info.ok());
      EXPECT_EQ(info.error(), "画像サイズ取得失敗: " + why);
    }
    auto thumb = thumbnail_data_url(t / name);
    ASSERT_FALSE(thumb.ok());
    EXPECT_EQ(thumb.error(), "画像読み込み失敗: " + why);
    auto converted = convert_one_file(t / name, t / "out", copy);
    ASSERT_FALSE(converted.ok());
    EXPECT_EQ(converted.error(), "ファイル読み込み失敗: " + why);
  }
  EXPECT_TRUE(std::filesystem::is_empty(t / "out"));
  ::close(silent_writer);
}

TEST(GetImageInfo, SameNameAndSizeInTwoFoldersShareTheId) {
  TempFolder t;
  // The two files have the same name and size in different folders.
  padded_png(t / "a/cat.png", 512);
  padded_png(t / "b/cat.png", 512);
  auto r = get_image_info({t / "a/cat.png", t / "b/cat.png"});
  ASSERT_TRUE(r.ok());
  // The id comes from name and size alone, so both records get the same id although their paths
  // differ.
  EXPECT_EQ((*r)[0].id, "cat.png_512");
  EXPECT_EQ((*r)[1].id, "cat.png_512");
  EXPECT_NE((*r)[0].path, (*r)[1].path);
}

TEST(Thumbnail, FitsInto80By80WithTheRoundingRule) {
  TempFolder t;
  struct Case {
    std::uint32_t w, h, tw, th;
  } cases[] = {{16, 16, 80, 80}, {200, 100, 80, 40}, {3, 2, 80, 53}, {1000, 5, 80, 1}, {5, 1000, 1, 80}};
  for (const auto& c : cases) {
    // Each file is named by its size, such as `200x100.png`, so a failure shows which case it was.
    const std::string path = t / (std::to_string(c.w).append("x").append(std::to_string(c.h)).append(".png"));
    support::write_bytes(path, fixtures::png_bytes(c.w, c.h));
    auto url = thumbnail_data_url(path);
    ASSERT_TRUE(url.ok()) << url.error();
    auto img = decode_data_url(*url);
    EXPECT_EQ(img.width, c.tw) << c.w << "x" << c.h;
    EXPECT_EQ(img.height, c.th) << c.w << "x" << c.h;
  }
}

TEST(Thumbnail, KeepsTheImagesOwnLayout) {
  TempFolder t;
  tessary::image::Image grey;
  grey.width = 4;
  grey.height = 4;
  grey.channels = 1;
  grey.bit_depth = 8;
  grey.data.assign(16, 90);
  support::write_bytes(t / "grey.png", fixtures::png_of(grey));

  tessary::image::Image deep;
  deep.width = 2;
  deep.height = 2;
  deep.channels = 3;
  deep.bit_depth = 16;
  deep.data.resize(deep.byte_size());
  const std::uint16_t v = 40000;
  // Each 16-bit sample is written in host byte order and read back the same way below, so the
  // order cancels out.
  for (std::size_t i = 0; i < deep.data.size(); i += 2) std::memcpy(&deep.data[i], &v, 2);
  support::write_bytes(t / "deep.png", fixtures::png_of(deep));

  auto g = decode_data_url(*thumbnail_data_url(t / "grey.png"));
  EXPECT_EQ(g.channels, 1);
  EXPECT_EQ(g.bit_depth, 8);
  // Averaging a uniform image keeps the same value, so the thumbnail's first sample must still be
  // 90.
  EXPECT_EQ(g.data[0], 90);  // a flat image stays flat under averaging
  auto d = decode_data_url(*thumbnail_data_url(t / "deep.png"));
  EXPECT_EQ(d.channels, 3);
  EXPECT_EQ(d.bit_depth, 16);
  std::uint16_t first;
  std::memcpy(&first, d.data.data(), 2);
  EXPECT_EQ(first, 40000);
}

TEST(Thumbnail, FormatFollowsTheExtension) {
  TempFolder t;
  // The extension decides the decoder, so PNG bytes named `.jpg` fail to load while a real JPEG
  // under `.jpeg` succeeds.
  support::write_bytes(t / "png-named.jpg", fixtures::png_bytes(4, 4));
  support::write_bytes(t / "real.jpeg", fixtures::jpeg_bytes(4, 4));
  auto wrong = thumbnail_data_url(t / "png-named.jpg");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().rfind("画像読み込み失敗: ", 0), 0u);
  EXPECT_TRUE(thumbnail_data_url(t / "real.jpeg").ok());
}

TEST(Thumbnail, ConcurrentCallsEachGetTheirOwnReply) {
  TempFolder t;
  support::write_bytes(t / "wide.png", fixtures::png_bytes(200, 100));
  support::write_bytes(t / "tall.png", fixtures::png_bytes(100, 200));
  std::promise<tessary::framework::CommandReply> p1, p2;
  auto f1 = p1.get_future(), f2 = p2.get_future();
  using tessary::framework::CommandCall;
  using tessary::framework::Json;
  // Both calls are dispatched before either reply is awaited. The wide and tall results tell the
  // replies apart, so a swapped or shared reply would show as swapped dimensions.
  ASSERT_TRUE(dispatch_command(CommandCall("get_thumbnail", Json{{"path", t / "wide.png"}},
                                           [&](tessary::framework::CommandReply r) { p1.set_value(r); })));
  ASSERT_TRUE(dispatch_command(CommandCall("get_thumbnail", Json{{"path", t / "tall.png"}},
                                           [&](tessary::framework::CommandReply r) { p2.set_value(r); })));
  // The wait is bounded, so a reply that never arrives fails the test instead of hanging it.
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto r1 = f1.get(), r2 = f2.get();
  ASSERT_TRUE(r1.ok && r2.ok);
  auto wide = decode_data_url(Json::parse(r1.json).get<std::string>());
  auto tall = decode_data_url(Json::parse(r2.json).get<std::string>());
  EXPECT_EQ(wide.width, 80u);
  EXPECT_EQ(wide.height, 40u);
  EXPECT_EQ(tall.width, 40u);
  EXPECT_EQ(tall.height, 80u);
}

TEST(Base64, StandardAlphabetWithPadding) {
  auto enc = [](std::string s) { return base64_encode(std::vector<std::uint8_t>(s.begin(), s.end())); };
  // One input byte gives two characters and `==`, two bytes give three characters and `=`, and
  // three bytes need no padding.
  EXPECT_EQ(enc(""), "");
  EXPECT_EQ(enc("f"), "Zg==");
  EXPECT_EQ(enc("fo"), "Zm8=");
  EXPECT_EQ(enc("foo"), "Zm9v");
  // These two bytes reach the last two alphabet positions, so the output uses `+` and `/` from the
  // standard alphabet.
  EXPECT_EQ(base64_encode(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
}
