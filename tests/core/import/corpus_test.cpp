// Every file of the manuscript corpus through the core: its answer is the one the
// corpus records in sources.json, or its refusal.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "import/read.hpp"

namespace velnor::import {
namespace {

const std::filesystem::path kCorpus = std::filesystem::path(VELNOR_FIXTURES) / "manuscripts";

nlohmann::json load(const char* name) {
  std::ifstream in(kCorpus / name);
  return nlohmann::json::parse(in);
}

TEST(ImportCorpus, EveryFileGivesItsRecordedAnswer) {
  const nlohmann::json sources = load("sources.json");
  const nlohmann::json expected = load("expected.json");
  ASSERT_FALSE(expected["files"].empty());
  for (const auto& file : expected["files"]) {
    const std::string name = file["file"];
    SCOPED_TRACE(name);
    auto read = read_file(kCorpus / name);
    if (file.contains("refusal")) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message(), file["refusal"].get<std::string>());
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().debug();
    EXPECT_EQ(nlohmann::json::parse(to_json(std::move(*read)).dump()), sources[name]);
  }
}

}  // namespace
}  // namespace velnor::import
