#include "framework/drag_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::framework {
namespace {

TEST(DragEvents, PayloadsCarryThePathsAndThePosition) {
  EXPECT_EQ(drag_paths_payload({"/home/u/a.png", "/home/u/画像 2.jpg"}, 10, -3),
            R"({"paths":["/home/u/a.png","/home/u/画像 2.jpg"],"position":{"x":10,"y":-3}})");
  EXPECT_EQ(drag_paths_payload({}, 0, 0), R"({"paths":[],"position":{"x":0,"y":0}})");
  EXPECT_EQ(drag_position_payload(5, 7), R"({"position":{"x":5,"y":7}})");
}

// A file name that is not UTF-8 still arrives, with U+FFFD for its bad bytes, and the other paths of the
// drop with it.
TEST(DragEvents, APathThatIsNotUtf8DoesNotLoseTheDrop) {
  EXPECT_EQ(drag_paths_payload({"/tmp/\xff\xfe.png", "/tmp/b.png"}, 1, 2),
            "{\"paths\":[\"/tmp/\xEF\xBF\xBD\xEF\xBF\xBD.png\",\"/tmp/b.png\"],\"position\":{\"x\":1,\"y\":2}}");
}

}  // namespace
}  // namespace tessary::framework
