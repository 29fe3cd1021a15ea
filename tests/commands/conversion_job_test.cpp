/*
 * Exercises the conversion job commands end to end. convert_images and start_batch_conversion are
 * driven through call with JSON built by request and batch, a RecordingEmitter captures the
 * progress events, and files_below shows what reached the disk. After each job the tests check the
 * shared IS_CONVERTING and CONVERSION_STATE atomics. Control commands are often sent from inside
 * the emitter's on_event callback, so a pause or cancel lands at a known point between files. The
 * last test drives run_batch_conversion directly through run_job with a palette lookup that
 * presses a control while the job is starting.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <thread>

#include "call_support.h"
#include "commands/conversion_control.h"
#include "commands/conversion_job.h"
#include "commands/folders.h"
#include "fixtures.h"
#include "image/test_files.h"
#include "support/settings_home.h"
#include "support/temp_folder.h"

namespace support = tessary::testing;

using namespace tessary::commands;
using call_support::call;
using call_support::Json;
using call_support::RecordingEmitter;
using support::TempFolder;
namespace stdfs = std::filesystem;

namespace {

// Builds a complete convert_images argument set: scale-only mode, 16 colours, factor 1, and null
// grid and palette. Each test overwrites or erases single keys so that only one thing varies.
Json request(Json paths, const std::string& out, const std::string& tmpl = "{original}") {
  return Json{{"imagePaths", std::move(paths)}, {"outputPath", out},   {"paletteSize", 16},    {"scaleFactor", 1},
              {"filenameTemplate", tmpl},       {"gridSize", nullptr}, {"paletteId", nullptr}, {"scaleOnly", true}};
}

// Reuses request's settings but swaps imagePaths for parentFolder and folders, so both commands
// get identical options; the copy loop only adds keys, because b starts with just the two batch
// keys.
Json batch(const std::string& parent, Json folders, const std::string& out) {
  Json j = request(Json::array(), out);
  j.erase("imagePaths");
  Json b = Json{{"parentFolder", parent}, {"folders", std::move(folders)}};
  for (auto& [k, v] : j.items()) b[k] = v;
  return b;
}

// Lists regular files below dir recursively, relative to it, and sorts them so comparisons do not
// depend on directory iteration order; empty folders never appear.
std::vector<std::string> files_below(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(stdfs::relative(e.path(), dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Three small PNG inputs and an output folder.
struct ThreeFiles {
  TempFolder t;
  Json paths;
  // Writes a, b and c as 4×4 PNGs under in/ and records their paths in that order, so a test can
  // replace one entry by index.
  ThreeFiles() {
    for (const char* n : {"a.png", "b.png", "c.png"}) {
      support::write_bytes(t / ("in/" + std::string(n)), fixtures::png_bytes(4, 4));
      paths.push_back(t / ("in/" + std::string(n)));
    }
    support::make_dirs(t / "out");
  }
  std::string out() const { return t / "out"; }
};

// Sends a control command with no arguments and requires the reply JSON null; the ASSERT only
// returns from this helper, not from the calling test.
void control(const char* name) { ASSERT_EQ(call(name, Json::object()).reply.json, "null"); }

}  // namespace

// readme.txt makes the folder non-empty but holds no image, so the batch list is empty just like
// the empty path list: both reply with zero counts and send no event.
TEST(ConversionJob, EmptyInputsSendNoEventAndCountNothing) {
  TempFolder t;
  support::write_text(t / "folder/readme.txt", "x");
  for (Json args : {request(Json::array(), t.path()), batch(t.path(), Json::array({t / "folder"}), t.path())}) {
    auto emitter = std::make_shared<RecordingEmitter>();
    // batch erases imagePaths, so its presence tells which command the arguments were built for.
    auto name = args.contains("imagePaths") ? "convert_images" : "start_batch_conversion";
    auto r = call(name, args, emitter);
    ASSERT_TRUE(r.replied);
    EXPECT_EQ(r.reply.json, R"({"success":0,"failed":0,"skipped":0,"failureLogs":[]})");
    EXPECT_TRUE(emitter->events().empty());
  }
  EXPECT_EQ(IS_CONVERTING.load(), 0);
}

TEST(ConversionJob, TwoEventsPerFileAndAFailureThatDoesNotStopTheJob) {
  ThreeFiles f;
  // The second entry points at a file that does not exist; it fails with a read error while a and
  // c still convert.
  f.paths[1] = f.t / "in/missing.png";
  auto emitter = std::make_shared<RecordingEmitter>();
  auto r = call("convert_images", request(f.paths, f.out(), "{original}_{colors}"), emitter);
  ASSERT_TRUE(r.replied && r.reply.ok);
  EXPECT_EQ(
      r.reply.json,
      R"({"success":2,"failed":1,"skipped":0,"failureLogs":[{"fileName":"missing.png","reason":"ファイル読み込み失敗: No such file or directory"}]})");
  auto events = emitter->events();
  // Each file sends a start event with current equal to its index and an end event with index plus
  // one, so three files give 0,1,1,2,2,3 even when the middle one fails.
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(emitter->currents(), (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(events[0].name, "conversion-progress");
  EXPECT_EQ(events[2].payload.dump(), R"({"current":1,"total":3,"currentFile":"missing.png"})");
  EXPECT_EQ(events[5].payload.at("total"), 3);
  // With paletteSize 16 the template "{original}_{colors}" turns a.png into a_16.png; the missing
  // file leaves no output.
  EXPECT_EQ(files_below(f.out()), (std::vector<std::string>{"a_16.png", "c_16.png"}));
  EXPECT_EQ(IS_CONVERTING.load(), 0);
}

TEST(ConversionJob, CancelDuringTheSecondFileFinishesItAndSkipsTheRest) {
  ThreeFiles f;
  auto emitter = std::make_shared<RecordingEmitter>();
  // Events 0 and 1 belong to the first file, so index 2 is the start of the second. Cancelling
  // there lets b finish (current 2) while c is counted as skipped and sends no event.
  emitter->on_event = [](const call_support::Event&, std::size_t index) {
    if (index == 2) control("cancel_conversion");  // the second file is being converted
  };
  auto r = call("convert_images", request(f.paths, f.out()), emitter);
  ASSERT_TRUE(r.replied);
  EXPECT_EQ(r.reply.json, R"({"success":2,"failed":0,"skipped":1,"failureLogs":[]})");
  EXPECT_EQ(emitter->currents(), (std::vector<std::uint32_t>{0, 1, 1, 2}));
  EXPECT_EQ(files_below(f.out()), (std::vector<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(IS_CONVERTING.load(), 0);
  // The cancelled state outlives the job; a later job start resets it, as the empty-output test
  // shows.
  EXPECT_EQ(CONVERSION_STATE.load(), STATE_CANCELLED);
}

TEST(ConversionJob, PausedJobWaitsThenResumesOrCancels) {
  // Runs the same pause twice, ending once with a resume and once with a cancel.
  for (const char* then : {"resume_conversion", "cancel_conversion"}) {
    ThreeFiles f;
    auto emitter = std::make_shared<RecordingEmitter>();
    auto second_done = std::make_shared<std::promise<void>>();
    // Pause at the start of the second file; index 3 is that file's end event, after which the job
    // blocks at the pause before the third file. The promise tells the test thread this point was
    // reached.
    emitter->on_event = [second_done](const call_support::Event&, std::size_t index) {
      if (index == 2) control("pause_conversion");
      if (index == 3) second_done->set_value();
    };
    // call blocks while the job is paused, so the job runs on another thread; job.get() below
    // waits for it before f and emitter leave the loop body.
    auto job =
        std::async(std::launch::async, [&] { return call("convert_images", request(f.paths, f.out()), emitter); });
    // The 60-second bound makes a job that never reaches the pause fail the test instead of
    // hanging it.
    ASSERT_EQ(second_done->get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // While held at the pause the job still counts as converting and the state reads paused.
    EXPECT_EQ(IS_CONVERTING.load(), 1);
    EXPECT_EQ(CONVERSION_STATE.load(), STATE_PAUSED);
    // Resume lets the third file run (three successes); cancel skips it (one skipped, events stop
    // at 2).
    control(then);
    auto r = job.get();
    ASSERT_TRUE(r.replied) << then;
    if (std::string(then) == "resume_conversion") {
      EXPECT_EQ(r.reply.json, R"({"success":3,"failed":0,"skipped":0,"failureLogs":[]})");
      EXPECT_EQ(emitter->currents(), (std::vector<std::uint32_t>{0, 1, 1, 2, 2, 3}));
    } else {
      EXPECT_EQ(r.reply.json, R"({"success":2,"failed":0,"skipped":1,"failureLogs":[]})");
      EXPECT_EQ(emitter->currents(), (std::vector<std::uint32_t>{0, 1, 1, 2}));
    }
  }
}

TEST(ConversionJob, PauseDuringTheLastFileEndsNormallyAndStaysUntilTheNextJob) {
  ThreeFiles f;
  auto emitter = std::make_shared<RecordingEmitter>();
  emitter->on_event = [](const call_support::Event&, std::size_t index) {
    // Index 4 is the start of the third and last file. No file follows to wait before, so the job
    // returns normally with all three converted, yet the paused state stays set.
    if (index == 4) control("pause_conversion");
  };
  auto r = call("convert_images", request(f.paths, f.out()), emitter);
  EXPECT_EQ(r.reply.json, R"({"success":3,"failed":0,"skipped":0,"failureLogs":[]})");
  EXPECT_EQ(IS_CONVERTING.load(), 0);
  EXPECT_EQ(CONVERSION_STATE.load(), STATE_PAUSED);
  // Starting even an empty job sets the state back to running.
  ASSERT_TRUE(call("convert_images", request(Json::array(), f.out())).replied);
  EXPECT_EQ(CONVERSION_STATE.load(), STATE_RUNNING);
}

TEST(ConversionJob, ControlWithoutAJobChangesNothingAndAnEarlyCancelIsLost) {
  ThreeFiles f;
  // With no job running these controls leave the state at running, so the cancel is not kept for
  // the next job, which converts all three files.
  for (const char* c : {"pause_conversion", "resume_conversion", "cancel_conversion"}) control(c);
  EXPECT_EQ(CONVERSION_STATE.load(), STATE_RUNNING);
  EXPECT_EQ(IS_CONVERTING.load(), 0);
  auto r = call("convert_images", request(f.paths, f.out()));
  EXPECT_EQ(r.reply.json, R"({"success":3,"failed":0,"skipped":0,"failureLogs":[]})");
}

TEST(ConversionJob, RejectedArgumentsStartNoJob) {
  ThreeFiles f;
  // The preset paused state checks that rejected arguments never reach the job start, which would
  // reset it to running.
  CONVERSION_STATE.store(STATE_PAUSED);  // left over from an earlier job
  struct Case {
    const char* key;
    Json value;
    std::string reason;
  };
  // Only the float case checks reason text; the others check only that the error names the
  // offending key in its prefix.
  const std::vector<Case> cases = {
      {"paletteSize", 4.5, "invalid type: floating point `4.5`, expected u32"},
      {"paletteSize", -1, ""},
      {"scaleFactor", "4", ""},
      {"imagePaths", Json::array({"a.png", 3}), ""},
      {"scaleOnly", nullptr, ""},
  };
  for (const auto& c : cases) {
    auto args = request(f.paths, f.out());
    args[c.key] = c.value;
    auto emitter = std::make_shared<RecordingEmitter>();
    auto r = call("convert_images", args, emitter);
    ASSERT_TRUE(r.replied);
    EXPECT_FALSE(r.reply.ok);
    const std::string text = r.value().get<std::string>();
    // rfind with position 0 can only match at the start, so this tests that the text begins with
    // the prefix.
    EXPECT_EQ(text.rfind("invalid args `" + std::string(c.key) + "` for command `convert_images`: ", 0), 0u) << text;
    if (!c.reason.empty()) {
      EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
    EXPECT_TRUE(emitter->events().empty());
    EXPECT_EQ(IS_CONVERTING.load(), 0);
    EXPECT_EQ(CONVERSION_STATE.load(), STATE_PAUSED);
  }
  auto args = request(f.paths, f.out());
  // A missing required key is rejected with its own exact message; an absent gridSize is accepted,
  // as a later test shows.
  args.erase("scaleOnly");
  EXPECT_EQ(
      call("convert_images", args).value(),
      "invalid args `scaleOnly` for command `convert_images`: command convert_images missing required key scaleOnly");
  // No rejected call wrote anything to the output folder.
  EXPECT_TRUE(files_below(f.out()).empty());
}

TEST(ConversionJob, ANameThatWouldLeaveTheOutputFolderFailsEachFile) {
  ThreeFiles f;
  // Built from a count and a char because a string literal would end at the zero byte.
  const std::string nul(1, '\0');
  struct Case {
    std::string tmpl;
    std::string reason;
  };
  // Climbing with "..", an absolute path and a subfolder all fail with the same path-separator
  // reason; the NUL case has its own reason.
  const std::vector<Case> cases = {
      {"../x_{original}", "出力ファイル名エラー: パス区切り文字は使えません"},
      {"../../../../tmp/x", "出力ファイル名エラー: パス区切り文字は使えません"},
      {f.t / "abs_{original}", "出力ファイル名エラー: パス区切り文字は使えません"},
      {"sub/{original}", "出力ファイル名エラー: パス区切り文字は使えません"},
      {"a" + nul + "b", "出力ファイル名エラー: NUL文字は使えません"},
  };
  // The subfolder exists, so "sub/{original}" fails on the separator rule and not on a missing
  // folder.
  support::make_dirs(f.out() + "/sub");
  for (const auto& c : cases) {
    auto r = call("convert_images", request(f.paths, f.out(), c.tmpl));
    ASSERT_TRUE(r.replied);
    auto v = r.value();
    EXPECT_EQ(v.at("failed"), 3) << c.tmpl;  // every file fails on its own; the job goes on to the end
    for (const auto& log : v.at("failureLogs")) EXPECT_EQ(log.at("reason"), c.reason);
  }
  // Only the inputs remain below the temporary folder; files_below skips the empty out and out/sub
  // folders.
  EXPECT_EQ(files_below(f.t.path()), (std::vector<std::string>{"in/a.png", "in/b.png", "in/c.png"}));
  // An empty template still names the file ".png" inside the folder.
  ASSERT_EQ(call("convert_images", request(Json::array({f.paths[0]}), f.out(), "")).value().at("success"), 1);
  EXPECT_TRUE(stdfs::exists(f.out() + "/.png"));
}

TEST(ConversionJob, AnEmptyOutputFolderFailsEveryFileAndWritesNothing) {
  ThreeFiles f;
  // A ticked folder below the parent, whose output folder would be "in/h2sub" below the output folder.
  support::write_bytes(f.t / "in/h2sub/d.png", fixtures::png_bytes(4, 4));
  // Two files give two events each, 0,1,1,2, even though every one fails.
  const Json two = Json::array({f.paths[0], f.paths[1]});
  const std::vector<std::uint32_t> two_events = {0, 1, 1, 2};
  struct Case {
    Json args;
    std::vector<std::uint32_t> currents;
  };
  // Folder h2sub is listed twice and yields two failures, so a repeated folder is not merged; the
  // empty-list cases send no event and fail nothing.
  const std::vector<Case> cases = {
      {request(two, ""), two_events},
      {batch(f.t.path(), Json::array({f.t / "in/h2sub", f.t / "in/h2sub"}), ""), two_events},
      {request(Json::array(), ""), {}},
      {batch(f.t.path(), Json::array(), ""), {}},
  };
  for (const auto& c : cases) {
    auto emitter = std::make_shared<RecordingEmitter>();
    bool converting_during_the_job = true;
    // Records whether IS_CONVERTING read 1 at every event, showing the job marks itself running
    // even when every file fails.
    emitter->on_event = [&](const call_support::Event&, std::size_t) {
      converting_during_the_job = converting_during_the_job && IS_CONVERTING.load() == 1;
    };
    CONVERSION_STATE.store(STATE_CANCELLED);  // left over from an earlier job; the job resets it
    const bool batch_job = !c.args.contains("imagePaths");
    auto r = call(batch_job ? "start_batch_conversion" : "convert_images", c.args, emitter);
    ASSERT_TRUE(r.replied);
    ASSERT_TRUE(r.reply.ok) << r.reply.json;
    const Json v = r.value();
    EXPECT_EQ(v.at("success"), 0);
    EXPECT_EQ(v.at("skipped"), 0);
    // Each file sends two events, so half the event count is the expected number of failures.
    EXPECT_EQ(v.at("failed"), c.currents.size() / 2) << r.reply.json;
    ASSERT_EQ(v.at("failureLogs").size(), c.currents.size() / 2);
    for (const auto& log : v.at("failureLogs")) EXPECT_EQ(log.at("reason"), "出力フォルダが指定されていません");
    EXPECT_EQ(emitter->currents(), c.currents);
    EXPECT_TRUE(converting_during_the_job);
    EXPECT_EQ(IS_CONVERTING.load(), 0);
    // The job start resets the preset cancelled state to running, and nothing changes it
    // afterwards.
    EXPECT_EQ(CONVERSION_STATE.load(), STATE_RUNNING);
  }
  // Nothing was written beside the inputs, nor below the working folder.
  EXPECT_EQ(files_below(f.t.path()), (std::vector<std::string>{"in/a.png", "in/b.png", "in/c.png", "in/h2sub/d.png"}));
  // These are relative to the process working folder: an empty output path does not fall back to
  // it.
  EXPECT_FALSE(stdfs::exists("in"));
  EXPECT_FALSE(stdfs::exists("a.png"));
}

// A template with no placeholder gives each of the 12 files the same name, so the job numbers
// them: same.png, same(1), then same(3) to same(12), stepping over the existing same(2).
TEST(ConversionJob, AFixedTemplateNumbersTheFilesOfAJobInTurn) {
  TempFolder t;
  support::write_bytes(t / "in/a.png", fixtures::png_bytes(4, 4));
  support::make_dirs(t / "out");
  support::write_text(t / "out/same(2).png", "there before the job");
  Json paths = Json::array();
  for (int i = 0; i < 12; ++i) paths.push_back(t / "in/a.png");
  auto r = call("convert_images", request(paths, t / "out", "same"));
  ASSERT_EQ(r.value().at("success"), 12) << r.reply.json;
  std::vector<std::string> expected = {"out/same.png"};
  for (int n = 1; n <= 12; ++n) expected.push_back("out/same(" + std::to_string(n) + ").png");
  // Sorted like files_below, where "same(10)" sorts before "same(2)".
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> found;
  for (const auto& name : files_below(t.path())) {
    if (name.rfind("out/", 0) == 0) found.push_back(name);
  }
  EXPECT_EQ(found, expected);  // the name taken before the job is passed over
  // The file that existed before the job is left untouched.
  EXPECT_EQ(support::read_text(t / "out/same(2).png"), "there before the job");
  // A later job starts its search from the name itself again.
  stdfs::remove(t / "out/same(5).png");
  ASSERT_EQ(call("convert_images", request(Json::array({t / "in/a.png"}), t / "out", "same")).value().at("success"), 1);
  EXPECT_TRUE(stdfs::exists(t / "out/same(5).png"));
}

TEST(ConversionJob, AnImageTooLargeForTheEngineFailsOnItsHeaderAlone) {
  TempFolder t;
  // 8 KB that announce 13376 x 13376 pixels in 500 empty progressive scans: decoding it takes the
  // decoder a pass over the whole image for every scan.
  support::write_bytes(t / "in/huge.jpg", tessary::image::testing::make_empty_scan_jpeg(13376, 500));
  support::make_dirs(t / "out");
  auto args = request(Json::array({t / "in/huge.jpg"}), t / "out");
  // Turning off scale-only with a fixed grid sends the file through the engine, where the
  // announced size exceeds the limit and fails before any scan is decoded.
  args["scaleOnly"] = false;
  args["gridSize"] = 4;
  auto r = call("convert_images", args);
  // A missing reply means call gave up waiting, which is how a slow full decode would show.
  ASSERT_TRUE(r.replied) << "the job did not answer in time";
  EXPECT_EQ(
      r.reply.json,
      R"x({"success":0,"failed":1,"skipped":0,"failureLogs":[{"fileName":"huge.jpg","reason":"入力エラー: 画像サイズが大きすぎます (最大 10000x10000)"}]})x");
  // A rejected image leaves no output file.
  EXPECT_TRUE(stdfs::is_empty(t / "out"));
}

TEST(ConversionJob, MissingGridSizeKeyIsAutomaticLikeNull) {
  ThreeFiles f;
  // "{grid}" shows the grid the job used; both calls produce "1px", so the second is numbered
  // "1px(1)".
  auto with_null = request(Json::array({f.paths[0]}), f.out(), "{grid}");
  auto without = with_null;
  without.erase("gridSize");
  // An unknown key is ignored rather than rejected.
  without["unusedKey"] = "ignored";
  ASSERT_EQ(call("convert_images", with_null).reply.json, R"({"success":1,"failed":0,"skipped":0,"failureLogs":[]})");
  ASSERT_EQ(call("convert_images", without).reply.json, R"({"success":1,"failed":0,"skipped":0,"failureLogs":[]})");
  EXPECT_EQ(files_below(f.out()), (std::vector<std::string>{"1px(1).png", "1px.png"}));
}

TEST(ConversionJob, PaletteIdDecidesTheColourCount) {
  // Gives save_settings a private settings location, so the palettes saved here do not reach other
  // tests.
  support::SettingsHome isolated;
  ThreeFiles f;
  const std::string four = "6f1c1d6e-2b7a-4c39-9d1e-1f2a3b4c5d6e";
  const std::string empty = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  Json settings = {
      {"paletteSize", 16},
      {"outputPath", ""},
      {"filenameTemplate", "x"},
      {"scaleFactor", 1},
      {"userPalettes",
       Json::array(
           {Json{{"id", four}, {"name", "four"}, {"colors", {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}}}},
            Json{{"id", empty}, {"name", "none"}, {"colors", Json::array()}}})}};
  ASSERT_EQ(call("save_settings", Json{{"settings", settings}}).reply.json, "null");
  // The first built-in palette's id and colour count are read back so that its expected file name
  // can be derived.
  auto builtins = call("get_builtin_palettes", Json::object()).value();
  ASSERT_FALSE(builtins.empty());
  const std::string builtin_id = builtins[0].at("id");
  const std::size_t builtin_count = builtins[0].at("colors").size();

  struct Case {
    Json palette_id;
    std::string expected_name;
  };
  // Both "user:<id>" and the bare id pick the four-colour palette (p4, then p4(1)). An unknown
  // built-in or user id and null fall back to paletteSize 16, numbered p16, p16(1), p16(2) in
  // turn.
  const std::vector<Case> cases = {
      {"user:" + four, "p4"},
      {four, "p4(1)"},
      {builtin_id, std::string("p").append(std::to_string(builtin_count))},
      {"builtin:no_such_palette", "p16"},
      {"user:ffffffff-0000-4000-8000-000000000000", "p16(1)"},
      {nullptr, "p16(2)"},
  };
  for (const auto& c : cases) {
    auto args = request(Json::array({f.paths[0]}), f.out(), "p{colors}");
    args["paletteId"] = c.palette_id;
    ASSERT_EQ(call("convert_images", args).reply.json, R"({"success":1,"failed":0,"skipped":0,"failureLogs":[]})");
    // The name is built from "{colors}", so its number shows which colour count the job chose.
    EXPECT_TRUE(stdfs::exists(f.out() + "/" + c.expected_name + ".png")) << c.palette_id.dump();
  }

  // A palette without colours: "{colors}" is 0 and every file outside scale-only mode fails in the engine.
  auto args = request(Json::array({f.paths[0]}), f.out(), "e{colors}");
  args["paletteId"] = empty;
  args["scaleOnly"] = false;
  args["gridSize"] = 2;
  EXPECT_EQ(
      call("convert_images", args).reply.json,
      R"({"success":0,"failed":1,"skipped":0,"failureLogs":[{"fileName":"a.png","reason":"入力エラー: パレットが空です"}]})");
  // In scale-only mode the empty palette is not used, so the same file succeeds as e0.png.
  args["scaleOnly"] = true;
  ASSERT_EQ(call("convert_images", args).value().at("success"), 1);
  EXPECT_TRUE(stdfs::exists(f.out() + "/e0.png"));
}

// Batch conversion: each ticked folder's files go to the same relative place below the output,
// subfolders are not entered unless ticked, and a folder outside the parent goes to the output
// root. A missing folder contributes nothing. Outputs are always .png, so LOUD.PNG becomes
// LOUD.png and deep.jpg becomes deep.png.
TEST(BatchConversion, MirrorsTheTickedFoldersUnderTheOutputFolder) {
  TempFolder t;
  const std::string parent = t / "parent";
  auto png = fixtures::png_bytes(3, 3);
  support::write_bytes(parent + "/top.png", png);
  support::write_bytes(parent + "/LOUD.PNG", png);
  support::write_text(parent + "/notes.txt", "x");
  support::write_bytes(parent + "/a/b/deep.jpg", png);
  support::write_bytes(parent + "/a/b/sub/not-entered.png", png);
  {
    // An image whose file, padded after its end, is exactly as large as a listed file may be.
    auto exact = png;
    exact.resize(MAX_IMAGE_FILE_BYTES, 0);
    support::write_bytes(parent + "/a/b/exact.png", exact);
  }
  // One byte above the limit leaves over.png out of the list without counting it as failed or
  // skipped, so five files succeed.
  support::make_sized_file(parent + "/a/b/over.png", MAX_IMAGE_FILE_BYTES + 1);
  support::write_bytes(t / "elsewhere/outside.png", png);
  const std::string out = t / "out";

  auto emitter = std::make_shared<RecordingEmitter>();
  auto r = call("start_batch_conversion",
                batch(parent, Json::array({parent, parent + "/a/b", t / "elsewhere", t / "missing"}), out), emitter);
  ASSERT_TRUE(r.replied);
  EXPECT_EQ(r.reply.json, R"({"success":5,"failed":0,"skipped":0,"failureLogs":[]})");
  EXPECT_EQ(files_below(out),
            (std::vector<std::string>{"LOUD.png", "a/b/deep.png", "a/b/exact.png", "outside.png", "top.png"}));
  ASSERT_EQ(emitter->events().size(), 10u);
  // The first event already reports all five files, so the list is complete before conversion
  // starts.
  EXPECT_EQ(emitter->events()[0].payload.at("total"), 5);  // the whole list is known before the first event
  // A scale-only copy at factor 1 keeps the padded bytes, so the output is exactly the limit in
  // size.
  EXPECT_EQ(stdfs::file_size(out + "/a/b/exact.png"), MAX_IMAGE_FILE_BYTES);
}

TEST(BatchConversion, RelativeFoldersThatWouldClimbOutCountAsNotBelowTheParent) {
  struct Case {
    const char* folder;
    const char* parent;
    const char* relative;
  } cases[] = {
      {"/p", "/p", ""},
      {"/p/a/./b", "/p", "a/b"},
      {"/q/a", "/p", ""},
      {"/p/../elsewhere", "/p", ""},
      {"/p/a/../../../x", "/p", ""},
      {"/p/a/..", "/p", ""},
      {"/abs/x", "", ""},  // every path lies "below" an empty parent, an absolute one as a root
      {"rel/x", "", "rel/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_output_dir(c.folder, c.parent), c.relative) << c.folder;

  TempFolder t;
  support::write_bytes(t / "elsewhere/e.png", fixtures::png_bytes(3, 3));
  support::make_dirs(t / "p");
  // Both entries resolve to elsewhere, outside p, so both write to the output root as e.png and
  // e(1).png; the empty-parent call then adds e(2).png.
  auto r =
      call("start_batch_conversion", batch(t / "p", Json::array({t / "p/../elsewhere", t / "elsewhere"}), t / "out"));
  ASSERT_TRUE(r.replied);
  r = call("start_batch_conversion", batch("", Json::array({t / "elsewhere"}), t / "out"));
  ASSERT_TRUE(r.replied);
  EXPECT_EQ(files_below(t.path()),
            (std::vector<std::string>{"elsewhere/e.png", "out/e(1).png", "out/e(2).png", "out/e.png"}));
}

TEST(BatchConversion, AnOutputFolderThatCannotBeMadeFailsItsFilesWithoutEvents) {
  TempFolder t;
  support::write_bytes(t / "p/one.png", fixtures::png_bytes(3, 3));
  support::write_bytes(t / "p/sub/two.png", fixtures::png_bytes(3, 3));
  // A plain file sits where out/sub would be created, so creating that folder fails for two.png.
  support::write_text(t / "out/sub", "a file where the folder should go");

  auto emitter = std::make_shared<RecordingEmitter>();
  // sub is listed before p, so two.png is first in the list; its folder failure sends no events,
  // and one.png's events read 1,2.
  auto r = call("start_batch_conversion", batch(t / "p", Json::array({t / "p/sub", t / "p"}), t / "out"), emitter);
  ASSERT_TRUE(r.replied);
  EXPECT_EQ(
      r.reply.json,
      R"({"success":1,"failed":1,"skipped":0,"failureLogs":[{"fileName":"two.png","reason":"フォルダ作成失敗: File exists"}]})");
  // The failed file sends nothing, so the events jump straight to the second file.
  EXPECT_EQ(emitter->currents(), (std::vector<std::uint32_t>{1, 2}));
}

TEST(BatchConversion, NamesThatAreNotUtf8AreReportedEmpty) {
  TempFolder t;
  // The \xff byte makes the name invalid UTF-8; the content is text, so the engine path fails on
  // it.
  support::write_text(t / "p/bad\xff.png", "not an image");
  auto emitter = std::make_shared<RecordingEmitter>();
  auto args = batch(t / "p", Json::array({t / "p"}), t / "out");
  args["scaleOnly"] = false;
  auto r = call("start_batch_conversion", args, emitter);
  ASSERT_TRUE(r.replied);
  auto v = r.value();
  EXPECT_EQ(v.at("failed"), 1);
  // An invalid name is reported as an empty string in both the failure log and the progress event.
  EXPECT_EQ(v.at("failureLogs")[0].at("fileName"), "");
  EXPECT_EQ(emitter->events()[0].payload.at("currentFile"), "");
  // "{original}" falls back to "output" for such a name.
  support::write_bytes(t / "p/bad\xff.png", fixtures::png_bytes(3, 3));
  args["scaleOnly"] = true;
  ASSERT_EQ(call("start_batch_conversion", args).value().at("success"), 1);
  EXPECT_TRUE(stdfs::exists(t / "out/output.png"));
}

namespace {

// Runs a job task on the runtime and waits (bounded) for its result.
ConversionResult run_job(std::function<tessary::framework::Task<ConversionResult>()> make) {
  auto promise = std::make_shared<std::promise<ConversionResult>>();
  auto future = promise->get_future();
  // make is called inside the task, so the job coroutine is created and awaited on the runtime;
  // the promise is shared so the spawned lambda keeps it alive and hands the result to the test
  // thread.
  tessary::framework::spawn_task([promise, make]() -> tessary::framework::Task<void> {
    auto job = make();
    promise->set_value(co_await std::move(job));
  });
  // The bounded wait records a failure if the job does not finish within 60 seconds.
  EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  return future.get();
}

}  // namespace

TEST(BatchConversion, ControlBeforeTheFirstFileSkipsEverythingWithoutEvents) {
  // The palette is resolved after the job has marked itself running and before the list is built, so a
  // lookup that sends control stands for a user who presses a button while the job is starting.
  TempFolder t;
  for (const char* n : {"a.png", "b.png"}) support::write_bytes(t / ("p/" + std::string(n)), fixtures::png_bytes(3, 3));
  ConversionRequest request;
  request.output_path = t / "out";
  request.scale_only = true;
  request.filename_template = "{original}";
  // A non-empty palette id makes the job call the lookup, the hook used below.
  request.palette_id = "builtin:none";

  std::thread canceller;
  // The first press cancels directly. The second pauses, then cancels from another thread, so the
  // cancel may arrive before the job checks the pause or while it is blocked there, and it
  // releases the job either way.
  const std::vector<std::function<void()>> controls = {
      [] { cancel_conversion(); },
      [&] {
        pause_conversion();
        canceller = std::thread([] { cancel_conversion(); });  // lands before or during the pause
      },
  };
  for (const auto& press : controls) {
    auto emitter = std::make_shared<RecordingEmitter>();
    // Presses the control during palette resolution and reports no palette found.
    PaletteLookup lookup = [&](const std::string&) -> std::optional<std::vector<tessary::dot_smither::Rgb>> {
      press();
      return std::nullopt;
    };
    auto result = run_job([&] { return run_batch_conversion(t / "p", {t / "p"}, request, emitter, lookup); });
    // Joined before the next iteration, because assigning a new thread to a joinable std::thread
    // ends the program.
    if (canceller.joinable()) canceller.join();
    // Both listed files are skipped, no event is sent, and the output folder is never created.
    EXPECT_EQ(to_json(result).dump(), R"({"success":0,"failed":0,"skipped":2,"failureLogs":[]})");
    EXPECT_TRUE(emitter->events().empty());
    EXPECT_EQ(IS_CONVERTING.load(), 0);
    EXPECT_FALSE(stdfs::exists(t / "out"));
  }
}
