#include "framework/routing.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_window_host.h"

namespace tessary::framework {
namespace {

using fakes::PageCallsTest;

TEST_F(PageCallsTest, ChecksGrantsAndRoutesTheRestToTheProgram) {
  EXPECT_EQ(rejection("plugin:fs|remove", Json::object()), "Command plugin:fs|remove not allowed by ACL");
  EXPECT_EQ(rejection("plugin:menu|new", Json::object()), "Command plugin:menu|new is not available in this window framework");
  EXPECT_EQ(rejection("plugin:shell|open", {{"path", "file:///etc/passwd"}}),
            "plugin:shell|open: only http, https, mailto and tel addresses may be opened");
  host.local = false;
  EXPECT_EQ(rejection("plugin:event|listen", {{"event", "e"}, {"handler", 1}}),
            "Command plugin:event|listen not allowed by ACL");
  host.local = true;

  EXPECT_EQ(rejection("convert_images", Json::object()), "Command convert_images not found");
  routing.handler = [](CommandCall c) {
    if (c.name() == "throws") throw std::runtime_error("boom");
    if (c.name() != "known") return false;
    c.resolve("42");
    return true;
  };
  EXPECT_EQ(call("known", Json::object()).json, "42");
  EXPECT_EQ(rejection("other", Json::object()), "Command other not found");
  EXPECT_EQ(rejection("throws", Json::object()), "Command throws failed: boom");
  host.throw_on_emit = true;
  EXPECT_EQ(rejection("plugin:event|emit", {{"event", "e"}}), "Command plugin:event|emit failed: emit broke");
}

}  // namespace
}  // namespace tessary::framework
