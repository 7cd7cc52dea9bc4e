#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "platform/request_body.hpp"

namespace velnor::platform {
namespace {

// Set once the stream's last reference is gone.
void note_finalized(gpointer data, GObject*) { *static_cast<bool*>(data) = true; }

struct BodyCase {
  const char* name;
  std::size_t size;  // bytes in a memory stream
  bool unreadable;   // a stream whose every read fails instead
};

void PrintTo(const BodyCase& c, std::ostream* out) { *out << c.name; }

class RequestBody : public ::testing::TestWithParam<BodyCase> {};

// A page sends bodies of megabytes many times an hour: each stream must be gone once
// its body is read, whether the read succeeded or not, or the core grows with every
// save until the system ends it.
TEST_P(RequestBody, IsReadWholeAndTheStreamReleased) {
  const BodyCase& c = GetParam();
  std::string sent(c.size, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + 3);
  GInputStream* stream = nullptr;
  int folder = -1;
  if (c.unreadable) {
    // Reading a folder's descriptor fails (EISDIR) at the first read.
    folder = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    stream = g_unix_input_stream_new(folder, TRUE);
  } else {
    GBytes* bytes = g_bytes_new(sent.data(), sent.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  bool finalized = false;
  g_object_weak_ref(G_OBJECT(stream), note_finalized, &finalized);

  const std::optional<std::string> body = take_request_body(stream);

  if (c.unreadable) {
    EXPECT_FALSE(body.has_value());
  } else {
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(body->size(), sent.size());
    EXPECT_TRUE(*body == sent);
  }
  EXPECT_TRUE(finalized) << "the request's stream is still alive after its body was taken";
  if (!finalized) g_object_weak_unref(G_OBJECT(stream), note_finalized, &finalized);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RequestBody,
                         ::testing::Values(BodyCase{"empty", 0, false}, BodyCase{"small", 5, false},
                                           BodyCase{"several_reads", 5 * 65536 + 17, false},
                                           BodyCase{"unreadable", 0, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RequestBody, NoStreamIsAnEmptyBody) { EXPECT_EQ(take_request_body(nullptr), std::string()); }

}  // namespace
}  // namespace velnor::platform
