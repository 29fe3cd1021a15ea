/*
 * Checks the command dispatcher through the `call` helper, which reports whether a call was
 * dispatched, whether it was answered, and the reply with its parsed value. Command names must
 * match exactly, and every command in the table is served. Arguments are checked in the table's
 * order and the first bad one is reported, and a bytes payload is rejected per key. Synchronous
 * commands reply with compact JSON. A missing `path` stops `open_folder` before any opener is
 * started.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "call_support.h"
#include "commands/conversion_control.h"
#include "support/settings_home.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using call_support::call;
using call_support::Json;
using support::TempFolder;

TEST(Dispatch, NamesMatchExactly) {
  // Names that differ only by case or a trailing space, the empty name, a plugin-style name and a
  // bare prefix are all declined, not answered with an error.
  for (const char* name : {"Open_folder", "open_folder ", "OPEN_FOLDER", "", "plugin:shell|open", "convert"}) {
    auto r = call(name, Json{{"path", "/tmp"}});
    EXPECT_FALSE(r.dispatched) << name;  // left for the framework to reject as not found
  }
}

TEST(Dispatch, EveryCommandOfTheTableIsServed) {
  // Each is called without arguments: a command that takes some is rejected by its first key, one that
  // takes none answers. Either way it is answered, and by the dispatcher.
  support::SettingsHome isolated;
  // Each pair is a command and the first key it requires, and the reply quotes that key twice. For
  // `get_thumbnail` the text is "invalid args `path` for command `get_thumbnail`: command
  // get_thumbnail missing required key path".
  const std::vector<std::pair<std::string, std::string>> table = {
      {"convert_images", "imagePaths"},
      {"start_batch_conversion", "parentFolder"},
      {"get_image_info", "paths"},
      {"get_thumbnail", "path"},
      {"expand_paths", "paths"},
      {"is_directory", "path"},
      {"scan_folders_recursive", "parentPath"},
      {"open_folder", "path"},
      {"save_settings", "settings"},
      {"create_palette", "name"},
      {"import_palette", "path"},
      {"export_palette", "path"},
      {"update_palette", "id"},
      {"update_palette_name", "id"},
      {"delete_user_palette", "id"},
  };
  for (const auto& [name, key] : table) {
    auto r = call(name, Json::object());
    ASSERT_TRUE(r.replied) << name;
    EXPECT_FALSE(r.reply.ok) << name;
    EXPECT_EQ(r.value(), "invalid args `" + key + "` for command `" + name + "`: command " + name +
                             " missing required key " + key);
  }
  // These commands require no key, so an empty object gets a successful reply.
  for (const char* name :
       {"pause_conversion", "resume_conversion", "cancel_conversion", "load_settings", "get_builtin_palettes"}) {
    auto r = call(name, Json::object());
    ASSERT_TRUE(r.replied) << name;
    EXPECT_TRUE(r.reply.ok) << name;
  }
}

TEST(Dispatch, ArgumentsAreReadInTableOrderAndStopAtTheFirstBadOne) {
  support::SettingsHome isolated;
  // `id` and `name` are present and `colors` is not, so `colors` is reported; `update_palette`
  // therefore reads its keys in the order id, name, colors.
  auto r = call("update_palette", Json{{"id", "x"}, {"name", "n"}});
  EXPECT_EQ(r.value(),
            "invalid args `colors` for command `update_palette`: command update_palette missing required key colors");
  // The first of two bad arguments is the one reported.
  auto both = call("create_palette", Json{{"name", 1}, {"colors", "red"}});
  // `rfind(prefix, 0) == 0` is a starts-with check, so only the key and command are pinned, not
  // the rest of the message.
  EXPECT_EQ(both.value().get<std::string>().rfind("invalid args `name` for command `create_palette`: ", 0), 0u);
  // The only fault here is a component of 256, past the 255 a byte holds, so `colors` is checked
  // for its values and not only its shape.
  auto colour =
      call("export_palette", Json{{"path", "/tmp/x.pal"}, {"colors", Json::array({Json::array({1, 2, 256})})}});
  EXPECT_EQ(colour.value().get<std::string>().rfind("invalid args `colors` for command `export_palette`: ", 0), 0u);
}

TEST(Dispatch, BytesPayloadIsRejectedPerKey) {
  // The promise is held by a shared pointer because the reply callback keeps its own copy and may
  // run after this scope's locals would otherwise be gone.
  auto promise = std::make_shared<std::promise<call_support::CommandReply>>();
  auto f = promise->get_future();
  // The final `true` marks the call as carrying a bytes payload, so even a key-lookup failure is
  // worded as a payload mismatch.
  ASSERT_TRUE(dispatch_command(call_support::CommandCall(
      "is_directory", Json::object(), [promise](call_support::CommandReply r) { promise->set_value(r); }, nullptr,
      true)));
  EXPECT_EQ(
      Json::parse(f.get().json),
      "invalid args `path` for command `is_directory`: command is_directory expected a value for key path but the "
      "IPC call used a bytes payload");
}

TEST(Dispatch, SynchronousRepliesAsCompactJson) {
  TempFolder t;
  support::write_text(t / "sub/one.png", "x");
  support::write_text(t / "two.jpg", "x");
  // The reply text is the raw JSON, so booleans arrive unquoted.
  EXPECT_EQ(call("is_directory", Json{{"path", t.path()}}).reply.json, "true");
  EXPECT_EQ(call("is_directory", Json{{"path", t / "two.jpg"}}).reply.json, "false");
  // A file named directly is listed first, and the folder then contributes its image, with no
  // spaces between the array items.
  EXPECT_EQ(call("expand_paths", Json{{"paths", Json::array({t / "two.jpg", t / "sub"})}}).reply.json,
            "[\"" + t / "two.jpg" + "\",\"" + t / "sub/one.png" + "\"]");
  auto scan = call("scan_folders_recursive", Json{{"parentPath", t.path()}});
  ASSERT_TRUE(scan.reply.ok);
  EXPECT_EQ(scan.value().size(), 2u);
  // The scanned parent appears as relative path ".", and its keys come in the order path,
  // relativePath, name, imageCount.
  EXPECT_EQ(scan.value()[0].dump(), "{\"path\":\"" + t.path() + "\",\"relativePath\":\".\",\"name\":\"" +
                                        std::filesystem::path(t.path()).filename().string() + "\",\"imageCount\":1}");
  // A file given as `parentPath` is answered with the invalid-folder text as a JSON string.
  EXPECT_EQ(call("scan_folders_recursive", Json{{"parentPath", t / "two.jpg"}}).reply.json, "\"無効なフォルダです\"");
}

TEST(Dispatch, OpenFolderWithoutPathStartsNothing) {
  // With no usable opener in PATH an attempt to start one would be reported as a failure to open;
  // the missing key is reported instead, so nothing was started.
  const char* old = std::getenv("PATH");
  // PATH is saved and restored right after the two calls, so the checks below run with the usual
  // environment.
  std::string saved = old ? old : "";
  ::setenv("PATH", "/nonexistent", 1);
  auto r = call("open_folder", Json::object());
  // With a path, the opener is looked up and cannot be found, and that failure text is what
  // distinguishes "started" from "rejected before starting".
  auto started = call("open_folder", Json{{"path", "/tmp"}});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(r.value(), "invalid args `path` for command `open_folder`: command open_folder missing required key path");
  EXPECT_EQ(started.value(), "フォルダを開けません: No such file or directory");
}
