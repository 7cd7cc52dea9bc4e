/*
 * Checks how one window is chosen from a list of candidates, and what is said when none fits.
 * Candidates are plain values built by win(), so the rule runs without a window system. The table
 * gives pick() a list, this process's id and a wanted title, and compares the index it returns;
 * the last two tests check the counts and the title in the window_not_found error.
 */
#include <gtest/gtest.h>

#include "capture/pick.hpp"

namespace velnor::capture {
namespace {

// The ids are compared for equality, so the values matter only in that they differ.
constexpr std::uint32_t kOwn = 4242;
constexpr std::uint32_t kOther = 77;

// A width or height of 0 is what the cases below call unknown.
Candidate win(std::string title, std::uint32_t pid, std::uint32_t w, std::uint32_t h,
              bool minimized = false) {
  return Candidate{std::move(title), pid, w, h, minimized};
}

struct PickCase {
  const char* name;
  std::vector<Candidate> candidates;
  std::string title;
  // Index into candidates, or nullopt when no window may be chosen.
  std::optional<std::size_t> chosen;
};

TEST(Pick, ChoosesByTheRule) {
  // Windows of other processes, minimised ones and those with a zero side drop out first; then an
  // exact title wins, then the larger area, then the later place. For example 800x600 and 600x800
  // are both 480000, so index 1 is chosen.
  const std::vector<PickCase> cases = {
      {"larger of two same-titled windows",
       {win("Velnor", kOwn, 1280, 800), win("Velnor", kOwn, 300, 200)}, "Velnor", 0},
      {"equal title and area: the later one",
       {win("Velnor", kOwn, 800, 600), win("Velnor", kOwn, 600, 800)}, "Velnor", 1},
      {"title beats area",
       {win("Other", kOwn, 4000, 3000), win("Velnor", kOwn, 10, 10)}, "Velnor", 1},
      {"a wrong title only orders, it does not filter",
       {win("Something else", kOwn, 1280, 800)}, "Velnor", 0},
      {"other processes never count",
       {win("Velnor", kOther, 1920, 1080), win("", kOwn, 640, 480)}, "Velnor", 1},
      {"minimised window is skipped", {win("Velnor", kOwn, 1280, 800, true)}, "Velnor", std::nullopt},
      {"unknown width is skipped",
       {win("Velnor", kOwn, 0, 800), win("x", kOwn, 10, 10)}, "Velnor", 1},
      {"unknown height is skipped", {win("Velnor", kOwn, 800, 0)}, "Velnor", std::nullopt},
      {"unreadable properties are never chosen", {Candidate{}}, "", std::nullopt},
      {"empty wanted title: area decides",
       {win("a", kOwn, 100, 100), win("b", kOwn, 200, 100)}, "", 1},
      {"empty wanted title matches an empty title",
       {win("a", kOwn, 2000, 1000), win("", kOwn, 20, 10)}, "", 1},
      {"area computed in 64 bits",
       {win("Velnor", kOwn, 70000, 70000), win("Velnor", kOwn, 1, 1)}, "Velnor", 0},
      {"title compared byte for byte",
       {win("velnor", kOwn, 500, 500), win("Velnor ", kOwn, 600, 600), win("Velnor", kOwn, 5, 5)},
       "Velnor", 2},
      {"nothing listed", {}, "Velnor", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick(c.candidates, kOwn, c.title), c.chosen) << c.name;
  }
}

TEST(Pick, NotFoundNamesTheCountsAndTheQuotedTitle) {
  std::vector<Candidate> listed(13, win("Finder", kOther, 800, 600));
  // The one window of this process is minimised: pick() passes over it, yet the message still
  // counts it, giving 14 windows and 1 of this process.
  listed.push_back(win("Velnor", kOwn, 1280, 800, true));
  ASSERT_FALSE(pick(listed, kOwn, "Velnor \"main\"").has_value());
  const Error e = window_not_found(listed, kOwn, "Velnor \"main\"");
  EXPECT_EQ(e.kind(), Error::Kind::Capture);
  // The quotes inside the title come out escaped, so the reader can tell where the title ends.
  EXPECT_EQ(e.message(),
            "capture: the window was not found (14 windows, 1 of this process, title "
            "\"Velnor \\\"main\\\"\")");
}

TEST(Pick, NotFoundCountsOwnWindowsWhateverTheirState) {
  const std::vector<Candidate> listed = {win("a", kOwn, 0, 0), win("b", kOwn, 5, 5, true),
                                         win("c", kOther, 5, 5)};
  // text() is the message without the "capture: " that message() puts in front.
  EXPECT_EQ(window_not_found(listed, kOwn, "").text(),
            "the window was not found (3 windows, 2 of this process, title \"\")");
}

}  // namespace
}  // namespace velnor::capture
