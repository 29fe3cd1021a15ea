/*
 * Checks the framework's own event, dialog, shell and app commands through the PageCallsTest
 * fixture. Each case sends a full command name with JSON arguments. The fixture's host records
 * what reached the window as text lines in host.events, and keeps the last file and message
 * options it was given. Bad arguments must come back as rejection text that names the argument and
 * the short command name, and must leave host.events empty. Two pure checks, shell_address_allowed
 * and valid_event_name, are tested alone against tables of inputs and expected verdicts.
 */
#include "framework/plugin_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake_window_host.h"

namespace tessary::framework {
namespace {

using fakes::PageCallsTest;

// Every framework command answers an argument of the wrong type or value with the framework's
// rejection, and none throws.
TEST_F(PageCallsTest, WrongArgumentsAreRejected) {
  // One rejection case: the full name sent, its arguments, and the exact text expected back. The
  // text names only the part after the bar, so plugin:event|emit_to is reported as `emit_to`.
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  // The cases cover four kinds of fault: wrong types, unknown variants, missing keys and values
  // out of range. A missing key reads "command X missing required key Y", while a bad value reads
  // "invalid type" or "invalid value" followed by what was expected.
  const Case cases[] = {
      {"plugin:event|emit_to",
       {{"event", "e"}, {"target", {{"kind", 5}}}},
       "invalid args `target` for command `emit_to`: invalid type: integer `5`, expected a string"},
      {"plugin:event|emit_to",
       {{"event", "e"}, {"target", {{"kind", "Window"}}}},
       "invalid args `target` for command `emit_to`: missing field `label`"},
      {"plugin:event|emit_to",
       {{"event", "e"}, {"target", {{"kind", "Nowhere"}}}},
       "invalid args `target` for command `emit_to`: unknown variant `Nowhere`, expected one of `Any`, `AnyLabel`, "
       "`App`, `Window`, `Webview`, `WebviewWindow`"},
      {"plugin:event|emit_to",
       {{"event", "e"}, {"target", 3}},
       "invalid args `target` for command `emit_to`: invalid type: integer `3`, expected a label or an event target"},
      {"plugin:event|emit_to",
       {{"event", "e"}},
       "invalid args `target` for command `emit_to`: command emit_to missing required key target"},
      {"plugin:event|emit",
       {{"event", Json::array()}},
       "invalid args `event` for command `emit`: invalid type: sequence, expected a string"},
      {"plugin:event|listen",
       {{"event", "no spaces"}, {"handler", 1}},
       "invalid args `event` for command `listen`: Event name must include only alphanumeric characters, `-`, `/`, "
       "`:` and `_`."},
      {"plugin:event|listen",
       {{"event", "e"}, {"target", 5}, {"handler", 1}},
       "invalid args `target` for command `listen`: invalid type: integer `5`, expected a label or an event target"},
      {"plugin:event|listen",
       {{"event", "e"}, {"handler", -1}},
       "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u64"},
      {"plugin:event|listen",
       {{"event", "e"}},
       "invalid args `handler` for command `listen`: command listen missing required key handler"},
      {"plugin:event|unlisten",
       {{"event", "e"}, {"eventId", "1"}},
       "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u64"},
      {"plugin:dialog|open",
       {{"options", 5}},
       "invalid args `options` for command `open`: invalid type: integer `5`, expected struct DialogOptions"},
      {"plugin:dialog|open",
       {{"options", {{"multiple", "yes"}}}},
       "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"},
      {"plugin:dialog|open",
       {{"options", {{"filters", {{{"name", "x"}, {"extensions", "png"}}}}}}},
       "invalid args `options` for command `open`: invalid type: string \"png\", expected a sequence"},
      {"plugin:dialog|save",
       {{"options", {{"defaultPath", Json::array()}}}},
       "invalid args `options` for command `save`: invalid type: sequence, expected a string"},
      {"plugin:dialog|ask", Json::object(),
       "invalid args `message` for command `ask`: command ask missing required key message"},
      {"plugin:dialog|confirm",
       {{"message", "m"}, {"title", 5}},
       "invalid args `title` for command `confirm`: invalid type: integer `5`, expected a string"},
      {"plugin:dialog|message",
       {{"message", "m"}, {"kind", "loud"}},
       "invalid args `kind` for command `message`: unknown variant `loud`, expected one of `info`, `warning`, `error`"},
      {"plugin:dialog|ask",
       {{"message", "m"}, {"okLabel", Json::object()}},
       "invalid args `okLabel` for command `ask`: invalid type: map, expected a string"},
      {"plugin:shell|open",
       {{"path", 5}},
       "invalid args `path` for command `open`: invalid type: integer `5`, expected a string"},
      {"plugin:shell|open",
       {{"path", "https://example.com"}, {"with", 5}},
       "invalid args `with` for command `open`: invalid type: integer `5`, expected a string"},
  };
  // The command and the dumped arguments are printed on failure, so a failing row can be told
  // apart from its near twins.
  for (const Case& c : cases) EXPECT_EQ(rejection(c.command, c.args), c.expected) << c.command << " " << c.args.dump();
  // None of the rejected calls may have reached the window, so argument checks must finish before
  // any host call is made.
  EXPECT_TRUE(host.events.empty());
}

// Valid calls run in order and each leaves one trace line, so the expected list below also fixes
// the order of the side effects.
TEST_F(PageCallsTest, GoodCallsReachTheWindow) {
  // listen answers with the id the host handed out, here 7. The host line also shows page-1, the
  // page the fixture calls from, and the handler number 4.
  CommandReply listened =
      call("plugin:event|listen", {{"event", "tessary://drag-drop"}, {"target", {{"kind", "Any"}}}, {"handler", 4}});
  EXPECT_TRUE(listened.ok);
  EXPECT_EQ(listened.json, "7");
  // Unlistens using the id 7 that listen returned above.
  EXPECT_TRUE(call("plugin:event|unlisten", {{"event", "x"}, {"eventId", 7}}).ok);
  EXPECT_TRUE(call("plugin:event|emit", {{"event", "a"}, {"payload", {{"n", 1}}}}).ok);
  // A plain string target is read as a label, so b reaches only the window labelled other. An
  // absent payload is recorded as null.
  EXPECT_TRUE(call("plugin:event|emit_to", {{"event", "b"}, {"target", "other"}}).ok);
  EXPECT_TRUE(call("plugin:event|emit_to", {{"event", "c"}, {"target", {{"kind", "Window"}, {"label", "main"}}}}).ok);
  // Each emit line shows its payload and which of the two windows, main and other, received it.
  EXPECT_EQ(host.events, (std::vector<std::string>{
                             "listen page-1 tessary://drag-drop 4",
                             "unlisten x 7",
                             "emit a {\"n\":1} to main: yes, to other: yes",
                             "emit b null to main: no, to other: yes",
                             "emit c null to main: yes, to other: no",
                         }));

  // A null defaultPath is accepted as absent, and a filter name outside ASCII passes through
  // unchanged.
  EXPECT_TRUE(call("plugin:dialog|open", {{"options",
                                           {{"title", "t"},
                                            {"multiple", true},
                                            {"defaultPath", nullptr},
                                            {"filters", {{{"name", "画像"}, {"extensions", {"png", "jpg"}}}}}}}})
                  .ok);
  // The fields the host saw must match the options the page sent.
  EXPECT_EQ(host.file_options.title, "t");
  EXPECT_TRUE(host.file_options.multiple);
  ASSERT_EQ(host.file_options.filters.size(), 1u);
  EXPECT_EQ(host.file_options.filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
  // save takes the same options object but leaves multiple and directory false, even when the page
  // asks for them.
  EXPECT_TRUE(call("plugin:dialog|save", {{"options", {{"multiple", true}, {"directory", true}}}}).ok);
  EXPECT_FALSE(host.file_options.multiple || host.file_options.directory);
  // With the fake host, ask answers the JSON true; a null title is accepted and the kind is read
  // as MessageKind::Warning.
  EXPECT_EQ(call("plugin:dialog|ask", {{"message", "m"}, {"kind", "warning"}, {"title", nullptr}}).json, "true");
  EXPECT_EQ(host.message_options.kind, MessageKind::Warning);
  EXPECT_TRUE(call("plugin:shell|open", {{"path", "https://example.com/"}, {"with", nullptr}}).ok);
  // A shell open that passes the checks shows up as the last host event, with the address
  // unchanged.
  EXPECT_EQ(host.events.back(), "open https://example.com/");
  // The version comes back as a JSON string, so the reply keeps its quotes.
  EXPECT_EQ(call("plugin:app|version", Json::object()).json, "\"1.2.3\"");
}

TEST(ShellAddress, OnlyWebAndMailAddresses) {
  using namespace std::string_literals;
  // The literals that hold a NUL use the s suffix, because a plain C string would end at the NUL
  // and hide the rest.
  const std::pair<std::string, bool> cases[] = {
      {"https://example.com", true},
      {"http://ab", true},
      {"mailto:me@example.com", true},
      {"tel:0123", true},
      {"http://a", false},
      {"https://.example.com", false},
      {"tel:+81", false},
      {"HTTPS://example.com", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://a\nb", false},
      {"https://ab\n", false},
      {"https://example.com/a\x0f"
       "b",
       false},
      {"https://example.com/\x7f", false},
      {"https://example.com/\xc2\x85", false},      // U+0085, a C1 control
      {"https://example.com/\xc2\x9f", false},      // U+009F
      {"https://example.com/\xe2\x80\xa8", false},  // U+2028
      {"https://example.com/\xe2\x80\xa9", false},  // U+2029
      {"https://a\0file:///etc/passwd"s, false},    // the NUL must not cut the address
      {"https://ab\0"s, false},
      {"https://example.com/a%0ab", true},
      {"https://example.com/\xc2\xa0\xe2\x80\xaf", true},  // U+00A0, U+202F: not controls
      {"", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(shell_address_allowed(address), allowed) << address;
  // Checked in one pass: an address of millions of characters costs no stack.
  EXPECT_TRUE(shell_address_allowed("https://" + std::string(20'000'000, 'a')));
}

// Names may use only ASCII letters, digits, -, /, : and _. An empty name, a non-ASCII letter,
// whitespace, a quote or a NUL is refused.
TEST(EventName, LettersDigitsAndFourMarks) {
  // The length 3 keeps the NUL inside a\0b, so the check must look past it.
  const std::pair<std::string, bool> cases[] = {
      {"conversion-progress", true},
      {"tessary://drag-drop", true},
      {"a_b", true},
      {"A9", true},
      {"", false},
      {"with space", false},
      {"a.b", false},
      {"ä", false},
      {"line\n", false},
      {std::string("a\0b", 3), false},
      {"\"q\"", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(valid_event_name(name), valid) << name;
}

// emit_to reaches the windows its target names: a plain label or a labelled kind only the window of
// that label, Any and App every window.
TEST_F(PageCallsTest, EmitToReachesTheNamedWindows) {
  // Each target is sent with payload 1. The host line must then show which of the windows main and
  // other received it.
  struct Case {
    Json target;
    const char* reached;
  };
  // WebviewWindow with a label no window has reaches no window, yet the call still succeeds.
  const Case cases[] = {
      {"main", "to main: yes, to other: no"},
      {"other", "to main: no, to other: yes"},
      {{{"kind", "Any"}}, "to main: yes, to other: yes"},
      {{{"kind", "App"}}, "to main: yes, to other: yes"},
      {{{"kind", "AnyLabel"}, {"label", "other"}}, "to main: no, to other: yes"},
      {{{"kind", "Window"}, {"label", "main"}}, "to main: yes, to other: no"},
      {{{"kind", "Webview"}, {"label", "other"}}, "to main: no, to other: yes"},
      {{{"kind", "WebviewWindow"}, {"label", "nobody"}}, "to main: no, to other: no"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so the single emit line belongs to this target alone.
    host.events.clear();
    ASSERT_TRUE(call("plugin:event|emit_to", {{"event", "e"}, {"target", c.target}, {"payload", 1}}).ok) << c.target;
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0], std::string("emit e 1 ") + c.reached) << c.target;
  }
}

}  // namespace
}  // namespace tessary::framework
