/*
 * Tests the rules that tie the window to its own origin, the localhost host of the app scheme:
 * which addresses count as its own pages, which it may navigate to, the URL built for the
 * configured page, and the asset path taken from a request address.
 */
#include "framework/origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tessary::framework {
namespace {

TEST(OriginTest, TheWindowFollowsOnlyItsOwnPages) {
  struct Case {
    const char* uri;
    bool own;
    bool navigable;
  };
  // The host must match whole, not as a prefix, and needs a path; about:blank may be loaded but is
  // not an own page, and with a fragment it is refused.
  const Case cases[] = {
      {"app://localhost/", true, true},
      {"app://localhost/index.html", true, true},
      {"app://localhost/assets/x.js?v=1", true, true},
      {"about:blank", false, true},
      {"app://localhost", false, false},  // no path: not a page of the origin
      {"app://localhostile/index.html", false, false},
      {"app://other/index.html", false, false},
      {"https://example.com/", false, false},
      {"file:///etc/passwd", false, false},
      {"about:blank#x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
    EXPECT_EQ(navigation_allowed(c.uri), c.navigable) << c.uri;
  }
}

TEST(OriginTest, ThePageOfTheConfigurationLiesInTheOrigin) {
  // A leading slash is optional and an empty name gives the root.
  EXPECT_EQ(own_page_url("index.html"), "app://localhost/index.html");
  EXPECT_EQ(own_page_url("/index.html"), "app://localhost/index.html");
  EXPECT_EQ(own_page_url(""), "app://localhost/");
}

TEST(OriginTest, AnAssetRequestNamesItsPathOnTheOwnHostOnly) {
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  // Only the bare host localhost, with no user part, is accepted; a missing path reads as /, and
  // percent escapes stay for resolve_asset_path to decode.
  const Case cases[] = {
      {"app://localhost/index.html", "/index.html"},
      {"app://localhost/assets/app.js?v=2", "/assets/app.js"},  // the query is no part of the path
      {"app://localhost/help#intro", "/help"},                  // neither is the fragment
      {"app://localhost/a?b#c/d", "/a"},
      {"app://localhost/assets%2Fstyle.css", "/assets%2Fstyle.css"},  // decoded later, by the asset rule
      {"app://localhost", "/"},
      {"app://localhost/", "/"},
      {"app://otherhost/index.html", std::nullopt},
      {"app://localhost.example/index.html", std::nullopt},
      {"app://user@localhost/index.html", std::nullopt},
      {"app:///index.html", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(asset_request_path(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace tessary::framework
