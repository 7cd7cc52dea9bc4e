// Laying a book out as PDF: the interface the commands use, and `Compiled`, the result
// of one layout. The real layout is the typesetting helper (typesetter.hpp); tests
// give the commands a layout of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "export/model.hpp"

namespace velnor::exports {

// The laid-out book: its PDF and its number of pages. Pages are rendered from the
// PDF, whose parsed form is kept once a page was asked for.
class Compiled {
 public:
  Compiled(std::string pdf, std::uint32_t pages)
      : pdf_(std::make_shared<const std::string>(std::move(pdf))), pages_(pages) {}

  const std::string& pdf() const { return *pdf_; }
  std::uint32_t pages() const { return pages_; }

  // One page as a standalone SVG of its size in points, holding its picture (a grey
  // PNG 720 pixels across). Not safe to call from two threads at once.
  Result<std::string> page_svg(std::uint32_t index) const;

 private:
  // Shared, so the parsed form (which reads the bytes in place) stays valid in copies.
  std::shared_ptr<const std::string> pdf_;
  std::uint32_t pages_;
  mutable std::shared_ptr<void> parsed_;  // the PDF as the renderer reads it
};

// Asked once the layout is about to start: false means a newer request made this one
// useless, and it is not laid out.
using StillWanted = std::function<bool()>;

class Layout {
 public:
  virtual ~Layout() = default;
  // The PDF of book.json, nullopt when `wanted` answered false, or Export.
  virtual Result<std::optional<Compiled>> lay_out(const std::string& book_json, const StillWanted& wanted) = 0;
};

// The version rule, book.json, then the layout.
Result<std::optional<Compiled>> compile(Layout& layout, const ExportModel& model, const StillWanted& wanted = {});

// The layout of the application: the typesetting helper beside the executable, with the
// embedded template and fonts, started on first use and kept for the process's life.
Layout& shared_layout();

}  // namespace velnor::exports
