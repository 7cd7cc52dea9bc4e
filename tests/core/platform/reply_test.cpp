/*
 * Checks that a Reply hands its sink one Response, whichever way its life ends. Each test gives
 * the Reply a Recorder that appends to a local vector, lets the Reply go out of scope, then looks
 * at what arrived. The inner blocks matter: destruction can itself send an answer, so the vector
 * is read after them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/platform.hpp"

namespace velnor::platform {
namespace {

struct Recorder : ReplySink {
  // Not owned: the vector must outlive each Reply that holds this sink.
  std::vector<Response>* seen;
  explicit Recorder(std::vector<Response>* s) : seen(s) {}
  void finish(Response r) override { seen->push_back(std::move(r)); }
};

TEST(Reply, AnswersExactlyOnce) {
  std::vector<Response> seen;
  {
    Reply reply(std::make_shared<Recorder>(&seen));
    reply.json("{\"a\":1}");
    reply.failure("late");  // ignored: already answered
    EXPECT_TRUE(reply.answered());
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 200);
  EXPECT_EQ(seen[0].content_type, "application/json");
  EXPECT_EQ(seen[0].body, "{\"a\":1}");
}

TEST(Reply, DroppedUnansweredAnswersAFailure) {
  std::vector<Response> seen;
  { Reply reply(std::make_shared<Recorder>(&seen)); }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_GE(seen[0].status, 400);
  EXPECT_EQ(seen[0].body, "\"the call was dropped without an answer\"");
}

TEST(Reply, MovingKeepsOneAnswer) {
  std::vector<Response> seen;
  {
    Reply first(std::make_shared<Recorder>(&seen));
    // Both objects are destroyed at the end of the block, and the moved-from one must not add a
    // "dropped" failure.
    Reply second = std::move(first);
    second.bytes(std::string("\0x", 2));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].content_type, "application/octet-stream");
  EXPECT_EQ(seen[0].body, std::string("\0x", 2));
}

TEST(Response, FailureIsTheMessageAsAJsonString) {
  auto r = Response::failure("bad request: \"x\"\n");
  EXPECT_EQ(r.body, "\"bad request: \\\"x\\\"\\n\"");
}

}  // namespace
}  // namespace velnor::platform
