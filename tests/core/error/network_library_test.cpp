// The network library the downloads open when first asked, and what is said when it
// cannot serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/network_library.hpp"

namespace velnor {
namespace {

TEST(NetworkLibrary, OpensTheLibraryTheBuildFoundOnceWithEveryFunctionTheDownloadsCall) {
  auto lib = network_library();
  ASSERT_TRUE(lib) << lib.error().message();
  const NetworkLibrary& n = **lib;
  for (const void* f : {reinterpret_cast<const void*>(n.global_init), reinterpret_cast<const void*>(n.version_info),
                        reinterpret_cast<const void*>(n.easy_init), reinterpret_cast<const void*>(n.easy_setopt),
                        reinterpret_cast<const void*>(n.easy_perform), reinterpret_cast<const void*>(n.easy_getinfo),
                        reinterpret_cast<const void*>(n.easy_cleanup), reinterpret_cast<const void*>(n.easy_strerror)}) {
    EXPECT_NE(f, nullptr);
  }
  // Set up: a transfer can be made and given back at once.
  CURL* curl = n.easy_init();
  ASSERT_NE(curl, nullptr);
  EXPECT_EQ(n.easy_setopt(curl, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
  n.easy_cleanup(curl);
  EXPECT_STREQ(n.easy_strerror(CURLE_OK), "No error");
  // Opened once: the next download takes the same.
  auto again = network_library();
  ASSERT_TRUE(again);
  EXPECT_EQ(*lib, *again);
}

TEST(NetworkLibrary, ALibraryThatCannotServeIsAFailureThatNamesIt) {
  struct Case {
    const char* library;
    unsigned oldest;
    std::string begins;
    std::string ends;
  };
  const std::string real = network_library_name();
  const std::vector<Case> cases = {
      {"libvelnor-no-such-network.so.4", kOldestNetworkLibrary,
       "the network library libvelnor-no-such-network.so.4 cannot be opened: ", "No such file or directory"},
      // A library that opens but is not the network library.
      {"libz.so.1", kOldestNetworkLibrary, "the network library libz.so.1 has no curl_global_init", ""},
      // The right library, older than the options the downloads set.
      {real.c_str(), 0xff0000, "the network library " + real + " is version ", ", older than 255.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    auto lib = open_network_library(c.library, c.oldest);
    ASSERT_FALSE(lib);
    EXPECT_EQ(lib.error().kind(), Error::Kind::Io);
    const std::string& text = lib.error().text();
    EXPECT_EQ(text.substr(0, c.begins.size()), c.begins) << text;
    EXPECT_TRUE(text.ends_with(c.ends)) << text;
  }
}

}  // namespace
}  // namespace velnor
