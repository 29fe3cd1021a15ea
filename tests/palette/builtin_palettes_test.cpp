/*
 * Checks the table of built-in palettes. Each entry's JASC text must read into a palette with the
 * entry's id and name. Ids must be prefixed and unique, and colour counts must lie between 1 and
 * 256. Every text must be in canonical form. The file also checks the palettes' JSON forms and
 * that an unreadable entry is dropped with one warning through the log sink. Last, it checks how
 * colors_for_palette_id resolves built-in and user ids.
 */
#include "palette/builtin_palettes.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/log.h"

namespace tessary::palette {
namespace {

// The text an entry's colours are written in: the header lines, the count, one line per colour, every
// line ending with LF.
std::string canonical_text(const std::vector<Rgb>& colors) {
  // Example: {{8,24,32}} gives "JASC-PAL\n0100\n1\n8 24 32\n".
  std::string text = "JASC-PAL\n0100\n" + std::to_string(colors.size()) + "\n";
  for (const auto& c : colors) {
    text += std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + "\n";
  }
  return text;
}

TEST(BuiltinPalettes, EveryEntryReadsAndTheTableKeepsItsRules) {
  const auto palettes = get_builtin_palettes();
  // ASSERT rather than EXPECT, because the loop indexes both the table and the result by the same
  // i.
  ASSERT_EQ(palettes.size(), BUILTIN_PALETTES.size());  // no entry fails to read
  EXPECT_EQ(palettes.size(), 33u);
  std::set<std::string> ids;
  std::size_t total = 0;
  for (std::size_t i = 0; i < palettes.size(); ++i) {
    const BuiltinPaletteEntry& entry = BUILTIN_PALETTES[i];
    const Palette& p = palettes[i];
    // Adds the entry's id to every failure reported inside the loop body.
    SCOPED_TRACE(entry.id);
    EXPECT_EQ(p.id, entry.id);  // in table order
    EXPECT_EQ(p.name, entry.name);
    EXPECT_TRUE(p.id.starts_with(BUILTIN_PREFIX) && p.id.size() > BUILTIN_PREFIX.size());
    // set::insert returns false in .second when the id was already present.
    EXPECT_TRUE(ids.insert(p.id).second) << "the id is used twice";
    EXPECT_FALSE(p.name.empty());
    EXPECT_TRUE(p.is_builtin);
    EXPECT_GE(p.colors.size(), 1u);
    EXPECT_LE(p.colors.size(), 256u);
    // Every channel is a plain decimal from 0 to 255, and the count line matches the colours.
    EXPECT_EQ(entry.jasc_text, canonical_text(p.colors));
    total += p.colors.size();
  }
  EXPECT_EQ(total, 579u);
  // A second call must give an equal list, so the result does not depend on call order.
  EXPECT_EQ(palettes, get_builtin_palettes());

  auto bgb = find_palette_by_id(palettes, "builtin:bgb");
  ASSERT_TRUE(bgb);
  // A built-in palette is written with its keys in this order, colours as three-element arrays and
  // isBuiltin true.
  EXPECT_EQ(
      *json::write_compact(json::Json(*bgb)),
      R"({"id":"builtin:bgb","name":"BGB","colors":[[8,24,32],[52,104,86],[136,192,112],[224,248,208]],"isBuiltin":true})");
  // The command's reply: the whole list, each palette in its own form.
  const auto reply = json::Json::parse(*json::write_compact(json::Json(palettes)));
  ASSERT_EQ(reply.size(), palettes.size());
  for (std::size_t i = 0; i < palettes.size(); ++i) EXPECT_EQ(reply[i], json::Json(palettes[i])) << i;
  // Spot checks against the table: the longest palettes' ends.
  auto neo = find_palette_by_id(palettes, "builtin:neo_retro_64");
  ASSERT_TRUE(neo);
  EXPECT_EQ(neo->name, "ネオレトロ64");
  EXPECT_EQ(neo->colors.back(), (Rgb{253, 203, 176}));
  auto material = find_palette_by_id(palettes, "builtin:material");
  ASSERT_TRUE(material);
  EXPECT_EQ(material->colors.front(), (Rgb{255, 0, 64}));
  EXPECT_EQ(material->colors.back(), (Rgb{87, 28, 39}));
}

// Global because the sink is a free function with no context argument; capture keeps only Warn
// messages, as "target|message".
std::vector<std::string> g_logged;
void capture(platform::LogLevel level, std::string_view target, std::string_view message) {
  if (level == platform::LogLevel::Warn) g_logged.push_back(std::string(target) + "|" + std::string(message));
}

TEST(BuiltinPalettes, UnreadableEntryIsLeftOutWithAWarning) {
  // The text ends after the version line, so there is no count line and reading fails as too
  // short.
  const BuiltinPaletteEntry broken{"builtin:broken", "壊れた", "JASC-PAL\n0100\n"};
  // Without a sink nothing is written and nothing fails.
  EXPECT_FALSE(builtin_palette_from_entry(broken));

  g_logged.clear();
  platform::set_log_sink(&capture);
  platform::set_log_level(platform::LogLevel::Warn);
  EXPECT_FALSE(builtin_palette_from_entry(broken));
  // Sink and level are reset before any assertion can end the test early, so later tests log
  // nothing.
  platform::set_log_sink(nullptr);
  platform::set_log_level(platform::LogLevel::Off);
  ASSERT_EQ(g_logged.size(), 1u);
  // The warning names the palette by its display name, not its id, followed by the formatted
  // format error.
  EXPECT_EQ(g_logged[0],
            "app_lib::palette|内蔵パレット '壊れた' の読み込みに失敗: パレット形式エラー: ファイルが短すぎます");
}

TEST(ColorsForPaletteId, BuiltinAndUserLookups) {
  const std::vector<Rgb> bgb{{8, 24, 32}, {52, 104, 86}, {136, 192, 112}, {224, 248, 208}};
  // User ids with and without the "user:" prefix, two that are equal once normalised, an empty
  // palette, and ids that look built-in or share a built-in key.
  const std::vector<UserPalette> users{
      {"u1", "first", {{1, 1, 1}}},
      {"user:u1", "same id once normalised", {{2, 2, 2}}},
      {"user:u2", "stored with a prefix", {{3, 3, 3}}},
      {"empty", "no colours", {}},
      {"builtin:mine", "looks built in", {{4, 4, 4}}},
      {"bgb", "shares a built-in key", {{5, 5, 5}}},
  };
  struct Case {
    const char* id;
    std::optional<std::vector<Rgb>> colors;
  };
  // Built-in ids match the table exactly: case-sensitive, untrimmed, and never from the user list,
  // so "builtin:mine" is not found. User ids are normalised on both sides and the first match
  // wins, so "user:u1" gives {1,1,1}, not {2,2,2}. "user:bgb" reaches the user palette "bgb". An
  // empty palette gives an empty vector, not nullopt.
  const Case cases[] = {
      {"builtin:bgb", bgb},
      {"builtin:BGB", std::nullopt},
      {"builtin:", std::nullopt},
      {"builtin:nope", std::nullopt},
      {"builtin:bgb ", std::nullopt},
      {"builtin:mine", std::nullopt},
      {"Builtin:bgb", std::nullopt},
      {"u1", std::vector<Rgb>{{1, 1, 1}}},
      {"user:u1", std::vector<Rgb>{{1, 1, 1}}},
      {"user:user:u1", std::vector<Rgb>{{1, 1, 1}}},
      {"u2", std::vector<Rgb>{{3, 3, 3}}},
      {"user:empty", std::vector<Rgb>{}},
      {"user:bgb", std::vector<Rgb>{{5, 5, 5}}},
      {"u3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(colors_for_palette_id(c.id, users), c.colors) << c.id;

  // The answer is a copy.
  auto copy = colors_for_palette_id("u1", users);
  // Adding to the answer must leave the user list and later answers unchanged.
  copy->push_back({9, 9, 9});
  EXPECT_EQ(users[0].colors.size(), 1u);
  EXPECT_EQ(colors_for_palette_id("u1", users)->size(), 1u);
}

}  // namespace
}  // namespace tessary::palette
