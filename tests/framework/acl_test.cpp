/*
 * Tests the runtime authority that decides whether a page's command call may run, and the glob
 * matcher it uses on window labels. A shared sample authority grants a few plugin commands to the
 * window labelled main, one grant by a label pattern, and lists fs read under both allowed and
 * denied, so each test checks one rule against the same table.
 */
#include <gtest/gtest.h>

#include "framework/acl.h"

namespace tessary::framework {
namespace {

RuntimeAuthority sample_authority() {
  RuntimeAuthority a;
  CommandGrant main_local{true, {"main"}, {}, std::nullopt};
  // The dialog open key gets the same grant twice, which the resolve test below counts as two
  // matches.
  a.allowed["plugin:dialog|open"] = {main_local, main_local};
  a.allowed["plugin:event|listen"] = {main_local};
  a.allowed["plugin:window|title"] = {CommandGrant{true, {"editor-*"}, {}, std::nullopt}};
  a.allowed["plugin:fs|read"] = {main_local};
  // The same grant under denied makes fs read refused although it is also allowed: the case table
  // expects a matching denial to win.
  a.denied["plugin:fs|read"] = {main_local};
  return a;
}

TEST(AclTest, DecidesWhichCallsMayRun) {
  RuntimeAuthority a = sample_authority();
  struct Case {
    const char* key;
    const char* window;
    bool local;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:dialog|open", "main", true, true},
      {"plugin:event|listen", "main", true, true},
      {"plugin:dialog|open", "other", true, false},     // another window label
      {"plugin:dialog|open", "main", false, false},     // a page from an outside address
      {"plugin:shell|execute", "main", true, false},    // not granted at all
      {"plugin:fs|read", "main", true, false},          // a matching denial wins
      {"plugin:window|title", "editor-2", true, true},  // glob patterns
      {"plugin:window|title", "main", true, false},
      {"convert_images", "main", true, true},  // the program's own commands are not checked
      {"convert_images", "other", false, true},
      {"unknown_command", "main", true, true},  // left to the dispatcher
  };
  for (const Case& c : cases) {
    // check gives nothing when the call may run and the rejection text otherwise; the same label
    // is passed for both window arguments.
    auto rejection = a.check(c.key, c.window, c.window, c.local);
    EXPECT_EQ(!rejection.has_value(), c.allowed) << c.key << " from " << c.window;
    if (rejection) {
      EXPECT_EQ(*rejection, std::string("Command ") + c.key + " not allowed by ACL");
    }
  }
}

TEST(AclTest, AnAppManifestPutsProgramCommandsUnderTheCheckToo) {
  RuntimeAuthority a = sample_authority();
  a.app_manifest_present = true;
  // With app_manifest_present set, a command without the plugin: prefix, which passes unchecked in
  // the table above, is rejected like an ungranted plugin command.
  EXPECT_EQ(a.check("convert_images", "main", "main", true), "Command convert_images not allowed by ACL");
}

TEST(AclTest, DoubleGrantsResolveToBothGrants) {
  RuntimeAuthority a = sample_authority();
  // resolve returns every matching grant, duplicates kept, not just whether one matched.
  EXPECT_EQ(a.resolve("plugin:dialog|open", "main", "main", true).size(), 2u);
}

// Shell-style patterns over the whole label: * any run including an empty one, ? exactly one
// character, brackets a set and [! its complement.
TEST(GlobTest, MatchesWindowLabels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", "mai"));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("win-*", "win-"));
  EXPECT_TRUE(glob_match("win-?", "win-a"));
  EXPECT_FALSE(glob_match("win-?", "win-ab"));
  EXPECT_TRUE(glob_match("w[a-c]n", "wbn"));
  EXPECT_FALSE(glob_match("w[!a-c]n", "wbn"));
  EXPECT_TRUE(glob_match("*-*-x", "a-b-c-x"));
}

}  // namespace
}  // namespace tessary::framework
