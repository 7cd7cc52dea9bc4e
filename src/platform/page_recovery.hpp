// What the window does when the process of its page ends under it (the engine crashed,
// the system took its memory): the page is loaded again, which reopens the open book from
// its file and crash journal; a second end within a minute shows a plain page that says
// why, rather than a page that dies again and again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::platform {

enum class PageEnd { Crashed, OutOfMemory, EndedByApplication };
enum class AfterPageEnd { Reload, ShowStopped, Nothing };

// An end this soon after the one before it is not mended by a reload.
inline constexpr std::chrono::seconds kPageEndsApart{60};

// The rule, kept by each window: fed each end of its page with the time it came.
class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  AfterPageEnd page_ended(PageEnd why, Clock::time_point now);
  bool stopped() const { return stopped_; }

 private:
  std::optional<Clock::time_point> last_;
  bool stopped_ = false;  // the plain page is shown: nothing is loaded again
};

// The word the reloaded page finds in its address after `?stopped=`.
std::string_view page_end_word(PageEnd why);

// The address that loads the page again after its process ended: the page's own, with
// the reason in its query, so that the page reopens the writer's book and says what happened.
std::string reload_address(std::string_view page, PageEnd why);

// The plain page shown after the second end within a minute, in French and in English as
// the start-up notice is: what happened, why, and that what was typed is kept.
std::string stopped_page(PageEnd why);

}  // namespace velnor::platform
