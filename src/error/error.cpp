/*
 * Turns an Error into text in two forms: message() gives the sentence for the writer, debug() the
 * variant name with its contents. Both switch on the kind and read only the fields that kind
 * fills, so TooNew draws on its two numbers and Import on its refusal, while the other kinds use
 * the carried text.
 */
#include "error/error.hpp"

#include <cstring>

namespace velnor {

// The switch has no default label, so a compiler can warn about an enumerator left out; the last
// return answers for a value outside the list.
std::string_view refusal_code(ImportRefusal refusal) {
  switch (refusal) {
    case ImportRefusal::LegacyDoc: return "legacyDoc";
    case ImportRefusal::Encrypted: return "encrypted";
    case ImportRefusal::Pages: return "pages";
    case ImportRefusal::Pdf: return "pdf";
    case ImportRefusal::Rtf: return "rtf";
    case ImportRefusal::Unsupported: return "unsupported";
    case ImportRefusal::TooLarge: return "tooLarge";
    case ImportRefusal::Corrupt: return "corrupt";
  }
  return "corrupt";
}

std::string_view kind_name(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Io: return "Io";
    case Error::Kind::Zip: return "Zip";
    case Error::Kind::Json: return "Json";
    case Error::Kind::NotABook: return "NotABook";
    case Error::Kind::TooNew: return "TooNew";
    case Error::Kind::UnknownBook: return "UnknownBook";
    case Error::Kind::CarryFailed: return "CarryFailed";
    case Error::Kind::BadRequest: return "BadRequest";
    case Error::Kind::Export: return "Export";
    case Error::Kind::Capture: return "Capture";
    case Error::Kind::Import: return "Import";
    case Error::Kind::Update: return "Update";
  }
  return "Io";
}

// Only the wording survives: io() stores the code's message, and the number itself is not kept.
Error Error::io_errno(int err) { return io(std::error_code(err, std::generic_category())); }

std::string Error::message() const {
  switch (kind_) {
    case Kind::Io: return "disk: " + text_;
    case Kind::Zip: return "archive: " + text_;
    case Kind::Json: return "manifest: " + text_;
    case Kind::NotABook: return "not a Velnor book: " + text_;
    case Kind::TooNew:
      return "this book uses format " + std::to_string(found_) + ", this Velnor knows up to " +
             std::to_string(known_);
    case Kind::UnknownBook: return "no book " + text_ + " in the library";
    case Kind::CarryFailed: return "archive: the other entries could not be kept: " + text_;
    case Kind::BadRequest: return "bad request: " + text_;
    case Kind::Export: return "export: " + text_;
    case Kind::Capture: return "capture: " + text_;
    // No space follows the colon, because the page takes the code right behind it: a refused PDF
    // gives import:pdf.
    case Kind::Import: return "import:" + std::string(refusal_code(refusal_));
    case Kind::Update: return "update: " + text_;
  }
  return text_;
}

std::string Error::debug() const {
  // too_new(7, 3) gives TooNew { found: 7, known: 3 }, and a refused PDF gives Import(pdf).
  std::string out(kind_name(kind_));
  switch (kind_) {
    case Kind::TooNew:
      out += " { found: " + std::to_string(found_) + ", known: " + std::to_string(known_) + " }";
      break;
    case Kind::Import: out += "(" + std::string(refusal_code(refusal_)) + ")"; break;
    default: out += "(" + text_ + ")"; break;
  }
  return out;
}

}  // namespace velnor
