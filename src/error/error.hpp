// The core's single error type and the result type every fallible operation returns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

namespace velnor {

// Why an import was refused; the page translates the code after "import:".
enum class ImportRefusal : std::uint8_t {
  LegacyDoc,
  Encrypted,
  Pages,
  Pdf,
  Rtf,
  Unsupported,
  TooLarge,
  Corrupt,
};

std::string_view refusal_code(ImportRefusal refusal);

class Error {
 public:
  enum class Kind : std::uint8_t {
    Io,
    Zip,
    Json,
    NotABook,
    TooNew,
    UnknownBook,
    CarryFailed,
    BadRequest,
    Export,
    Capture,
    Import,
    Update,
  };

  static Error io(std::string text) { return Error(Kind::Io, std::move(text)); }
  static Error io(const std::error_code& code) { return Error(Kind::Io, code.message()); }
  // The text of errno as the system words it.
  static Error io_errno(int err);
  static Error zip(std::string text) { return Error(Kind::Zip, std::move(text)); }
  static Error json(std::string text) { return Error(Kind::Json, std::move(text)); }
  static Error not_a_book(std::string why) { return Error(Kind::NotABook, std::move(why)); }
  static Error too_new(std::uint32_t found, std::uint32_t known) {
    Error e(Kind::TooNew, {});
    e.found_ = found;
    e.known_ = known;
    return e;
  }
  static Error unknown_book(std::string id) { return Error(Kind::UnknownBook, std::move(id)); }
  static Error carry_failed(std::string why) { return Error(Kind::CarryFailed, std::move(why)); }
  static Error bad_request(std::string sentence) {
    return Error(Kind::BadRequest, std::move(sentence));
  }
  static Error export_failed(std::string text) { return Error(Kind::Export, std::move(text)); }
  static Error capture(std::string text) { return Error(Kind::Capture, std::move(text)); }
  static Error update(std::string text) { return Error(Kind::Update, std::move(text)); }
  static Error import(ImportRefusal refusal) {
    Error e(Kind::Import, {});
    e.refusal_ = refusal;
    return e;
  }

  Kind kind() const { return kind_; }
  // The carried text (system error, reason, id, sentence); empty for TooNew and Import.
  const std::string& text() const { return text_; }
  std::uint32_t found() const { return found_; }
  std::uint32_t known() const { return known_; }
  ImportRefusal refusal() const { return refusal_; }

  // The one-line English text shown to the writer.
  std::string message() const;
  // Variant name and contents, for diagnostics only: the tests name a failure with it.
  std::string debug() const;

  bool operator==(const Error& other) const = default;

 private:
  Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  std::uint32_t found_ = 0;
  std::uint32_t known_ = 0;
  ImportRefusal refusal_ = ImportRefusal::Corrupt;
};

std::string_view kind_name(Error::Kind kind);

// A value or an Error. Deliberately small: check ok(), then take value() or error().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_ = Error::io(std::string());
  bool ok_ = true;
};

using Status = Result<void>;

// Propagate an Error from an expression returning Result<...>.
#define VELNOR_TRY(expr)                               \
  do {                                                 \
    auto velnor_try_result_ = (expr);                  \
    if (!velnor_try_result_) return std::move(velnor_try_result_).error(); \
  } while (false)

}  // namespace velnor
