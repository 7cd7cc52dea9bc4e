/*
 * Checks the rule that decides what follows when a window's page ends: a reload, a plain page
 * saying it stopped, or nothing. The times are passed in, so a minute is tested without waiting
 * for one. The other tests check the address used for the reload, which carries the reason, and
 * the text of the plain page.
 */
#include <gtest/gtest.h>

#include "platform/page_recovery.hpp"

namespace velnor::platform {
namespace {

using namespace std::chrono_literals;
using Clock = PageRecovery::Clock;

// Each row: the ends of one window's page, seconds after its start, and what follows each.
TEST(PageRecovery, ReloadsOnceAMinuteThenStops) {
  struct End {
    double at;  // seconds
    PageEnd why;
    AfterPageEnd after;
  };
  struct Case {
    const char* what;
    std::vector<End> ends;
  };
  const auto C = PageEnd::Crashed;
  const auto M = PageEnd::OutOfMemory;
  const auto A = PageEnd::EndedByApplication;
  const auto reload = AfterPageEnd::Reload;
  const auto stop = AfterPageEnd::ShowStopped;
  const auto nothing = AfterPageEnd::Nothing;
  // The limit is 60 seconds since the last counted end. From 5 to 64.9 is 59.9, so the page stops;
  // from 5 to 65 is exactly 60, so it reloads. With ends at 0, 70 and 100, the last gap is 30 and
  // stops it. Crashes and memory ends share one count.
  const Case cases[] = {
      {"one crash: the page comes back", {{5, C, reload}}},
      {"out of memory: the page comes back", {{5, M, reload}}},
      {"a second end within the minute: the plain page", {{5, C, reload}, {64.9, M, stop}}},
      {"ends a minute apart or more: each comes back", {{5, C, reload}, {65, C, reload}, {200, M, reload}}},
      {"the minute runs from the last end, not the first", {{0, C, reload}, {70, C, reload}, {100, C, stop}}},
      {"once stopped nothing is loaded again, even much later", {{0, C, reload}, {1, C, stop}, {2, C, nothing}, {500, C, nothing}}},
      {"an end the application asked for is neither reloaded nor counted", {{0, A, nothing}, {1, C, reload}, {2, A, nothing}, {100, C, reload}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh rule, because it remembers the last end and whether it has stopped.
    PageRecovery rule;
    // The start is the clock's zero, so a first end at 0 s must still give a reload: it may not be
    // measured against a default time.
    const Clock::time_point start{};
    for (const auto& end : c.ends) {
      // Fractional seconds do not convert to the clock's ticks implicitly, hence the cast.
      const auto at = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(end.at));
      EXPECT_EQ(rule.page_ended(end.why, at), end.after) << "at " << end.at << " s";
    }
  }
}

TEST(PageRecovery, TheReloadAddressCarriesTheReason) {
  // The reason goes into the query. In the second example the old query is replaced and the
  // fragment #x is dropped.
  EXPECT_EQ(reload_address("velnor://localhost/index.html", PageEnd::Crashed),
            "velnor://localhost/index.html?stopped=crashed");
  // A page already reloaded once keeps one reason, the new one.
  EXPECT_EQ(reload_address("velnor://localhost/index.html?stopped=crashed#x", PageEnd::OutOfMemory),
            "velnor://localhost/index.html?stopped=memory");
}

TEST(PageRecovery, TheStoppedPageSaysWhyInBothLanguages) {
  const std::string memory = stopped_page(PageEnd::OutOfMemory);
  EXPECT_NE(memory.find("Velnor’s page stopped twice within a minute."), std::string::npos);
  EXPECT_NE(memory.find("La page de Velnor s’est arrêtée deux fois en une minute."), std::string::npos);
  EXPECT_NE(memory.find("The system took its memory back."), std::string::npos);
  EXPECT_NE(memory.find("Nothing you wrote is lost"), std::string::npos);
  const std::string crash = stopped_page(PageEnd::Crashed);
  EXPECT_NE(crash.find("Its engine crashed."), std::string::npos);
  // Only the reason that applies may appear: the crash page does not mention memory.
  EXPECT_EQ(crash.find("memory"), std::string::npos);
  // A plain page: nothing of it runs.
  EXPECT_EQ(crash.find("<script"), std::string::npos);
}

}  // namespace
}  // namespace velnor::platform
