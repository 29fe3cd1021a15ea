#include "framework/event_listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessary::framework {
namespace {

TEST(EventListeners, EachEventReachesItsOwnListenersOnly) {
  EventListeners listeners;
  EXPECT_EQ(listeners.listen("p1", "conversion-progress", 1), 1u);
  EXPECT_EQ(listeners.listen("p1", "tessary://drag-drop", 2), 2u);
  EXPECT_EQ(listeners.listen("p1", "conversion-progress", 3), 3u);
  EXPECT_EQ(
      listeners.deliveries("conversion-progress", "{\"current\":1}"),
      (std::vector<std::string>{
          R"(window.__tessaryIpc && window.__tessaryIpc.event("p1",1,{"event":"conversion-progress","id":1,"payload":{"current":1}});)",
          R"(window.__tessaryIpc && window.__tessaryIpc.event("p1",3,{"event":"conversion-progress","id":3,"payload":{"current":1}});)",
      }));
  EXPECT_TRUE(listeners.deliveries("nobody-listens", "null").empty());
}

TEST(EventListeners, UnlistenNeedsTheEventAndItsId) {
  EventListeners listeners;
  listeners.listen("p1", "a", 1);
  listeners.listen("p1", "b", 2);
  listeners.unlisten("b", 1);  // id 1 listens to "a": nothing is removed
  listeners.unlisten("a", 9);
  EXPECT_EQ(listeners.deliveries("a", "null").size(), 1u);
  listeners.unlisten("a", 1);
  EXPECT_TRUE(listeners.deliveries("a", "null").empty());
  EXPECT_EQ(listeners.deliveries("b", "null").size(), 1u);
}

// A new document starts without listeners; ids go on counting, so a late unlisten of the old page
// cannot remove a listener of the new one.
TEST(EventListeners, ANewDocumentStartsWithoutListeners) {
  EventListeners listeners;
  listeners.listen("old", "a", 1);
  listeners.clear();
  EXPECT_TRUE(listeners.deliveries("a", "null").empty());
  EXPECT_EQ(listeners.listen("new", "a", 1), 2u);
  listeners.unlisten("a", 1);
  ASSERT_EQ(listeners.deliveries("a", "null").size(), 1u);
  EXPECT_NE(listeners.deliveries("a", "null")[0].find("\"new\""), std::string::npos);
}

}  // namespace
}  // namespace tessary::framework
