/*
 * Decides what follows when a page's process ends, and builds what is loaded next. PageRecovery
 * remembers the last end and whether it gave up; the free functions turn the reason into a reload
 * address or a bilingual closing page.
 */
#include "platform/page_recovery.hpp"

namespace velnor::platform {

AfterPageEnd PageRecovery::page_ended(PageEnd why, Clock::time_point now) {
  // The application ended it on purpose, and a page that says the page stopped is not
  // loaded again: neither comes back.
  if (why == PageEnd::EndedByApplication || stopped_) return AfterPageEnd::Nothing;
  // Measured from the previous end, not the first; a gap of exactly kPageEndsApart still reloads,
  // as does an end with none before it.
  const bool again = last_ && now - *last_ < kPageEndsApart;
  last_ = now;
  if (!again) return AfterPageEnd::Reload;
  // Set once the closing page is due, so later ends answer Nothing.
  stopped_ = true;
  return AfterPageEnd::ShowStopped;
}

std::string_view page_end_word(PageEnd why) {
  switch (why) {
    case PageEnd::Crashed: return "crashed";
    case PageEnd::OutOfMemory: return "memory";
    case PageEnd::EndedByApplication: return "ended";
  }
  return "ended";
}

std::string reload_address(std::string_view page, PageEnd why) {
  // Cutting the old query and fragment keeps reasons from piling up: "index.html?stopped=memory#a"
  // after a crash becomes "index.html?stopped=crashed". Without either mark, the whole address is
  // kept.
  std::string out(page.substr(0, page.find_first_of("?#")));
  out += "?stopped=";
  out += page_end_word(why);
  return out;
}

std::string stopped_page(PageEnd why) {
  std::string fr;
  std::string en;
  switch (why) {
    case PageEnd::OutOfMemory:
      fr = "Le système lui a repris sa mémoire.";
      en = "The system took its memory back.";
      break;
    case PageEnd::Crashed:
    // Shares the crash wording only to complete the switch: page_ended never answers ShowStopped
    // for this reason.
    case PageEnd::EndedByApplication:
      fr = "Son moteur s’est arrêté.";
      en = "Its engine crashed.";
      break;
  }
  return "<!doctype html><html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Velnor</title></head>"
         "<body style=\"margin:0;padding:32px;background:#fff;color:#111;"
         "font:14px/1.5 -apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Ubuntu,'Helvetica Neue',Arial,sans-serif\">"
         "<p id=\"page-stopped\"><strong>La page de Velnor s’est arrêtée deux fois en une minute.</strong><br>"
         "Velnor’s page stopped twice within a minute.</p>"
         "<p id=\"page-stopped-reason\" lang=\"fr\">" + fr + "<br><span lang=\"en\">" + en + "</span></p>"
         "<p>Rien de ce que tu as écrit n’est perdu : ferme cette fenêtre et relance Velnor.<br>"
         "<span lang=\"en\">Nothing you wrote is lost: close this window and start Velnor again.</span></p>"
         "</body></html>";
}

}  // namespace velnor::platform
