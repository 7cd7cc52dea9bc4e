/*
 * Connects the page's export calls to the layout, the preview state and the library folder. A
 * preview is laid out under an id, which the page then uses to fetch single pages or to have that
 * same model written as a PDF. File exports by model and by preview id meet in write_and_show,
 * which does the slow work on the blocking pool and reveals the result; the net export takes its
 * book from the call's framed body instead. Failures travel back as Error values in the reply.
 */
#include "export/commands.hpp"

#include "export/file.hpp"
#include "export/preview.hpp"
#include "files/utf8.hpp"
#include "ipc/framings.hpp"
#include "library/library_state.hpp"
#include "reveal/reveal.hpp"

namespace velnor {

namespace fs = std::filesystem;
using exports::ExportModel;

namespace {

using Reply = asio::awaitable<Result<Answer>>;

// The model as the page wrote it: read from the body, so a key given twice is seen.
TypedRead read_model_argument(const Call& call, const Json& value) {
  // `value` is already parsed, so a repeated key can no longer be seen in it; its dump serves only
  // when the call is raw or has no body.
  exports::ModelRead read = !call.raw && !call.body.empty() ? exports::read_model_member(call.body, "model")
                                                            : exports::read_model(value.dump());
  if (!read.model) return TypedRead{{}, read.failure};
  return TypedRead{std::move(*read.model), {}};
}

TypedRead read_format_argument(const Call&, const Json& value) {
  if (!value.is_string()) return TypedRead{{}, std::string("invalid type: ") + value.type_name() + ", expected a format"};
  std::string failure;
  auto format = exports::format_named(value.get_ref<const std::string&>(), &failure);
  if (!format) return TypedRead{{}, failure};
  return TypedRead{*format, {}};
}

// The layout registered with the services (tests), else the application's helper.
exports::Layout& layout_of(Services& services) {
  if (auto* layout = services.try_state<exports::Layout>()) return *layout;
  return exports::shared_layout();
}

// The path is returned by value, so what lock() gives is released here and is not held while a
// layout or a write runs.
fs::path library_folder(Services& services) { return services.state<LibraryState>().lock()->root(); }

Answer exported(const fs::path& path) { return Answer::json(Json{{"path", files::lossy_utf8(path.string())}}); }

Reply export_preview(const Call& call, Services& services) {
  const auto& model = arg_typed<ExportModel>(call, "model");
  // Checked before ask_preview, so a model that is refused never takes an id.
  Status format = exports::check_format(model);
  if (!format) co_return std::move(format).error();
  auto& state = services.state<PreviewState>();
  std::uint64_t id = exports::ask_preview(state);
  exports::Layout& layout = layout_of(services);
  std::shared_ptr<const ExportModel> made_from;
  // Three outcomes are nested here: an Error when the layout failed, an empty optional when it
  // ended without a result, and otherwise the compiled pages. The lambda captures by reference,
  // which holds because this coroutine's frame stays alive while it waits.
  auto laid = co_await on_blocking_pool<std::optional<exports::Compiled>>(
      services,
      [&]() -> Result<std::optional<exports::Compiled>> {
        // The callback lets the layout ask whether its id is still the latest, so work for a
        // superseded preview can be given up.
        auto compiled = exports::compile(layout, model, [&] { return exports::is_latest(state, id); });
        // Kept with its layout: an export of the same model writes this PDF.
        if (compiled && *compiled) made_from = std::make_shared<const ExportModel>(model);
        return compiled;
      },
      [](std::string why) { return Error::export_failed("the layout stopped: " + why); });
  if (!laid) co_return std::move(laid).error();
  // An empty optional is not a failure of the layout, so the page is told that the id is out of
  // date.
  if (!*laid) co_return exports::out_of_date(id);
  auto kept = exports::keep_preview(state, id, std::move(**laid), std::move(made_from), &layout);
  if (!kept) co_return std::move(kept).error();
  co_return Answer::json(Json{{"id", kept->id}, {"pages", kept->pages}});
}

Reply export_page_svg(const Call& call, Services& services) {
  // The id is one that export_preview answered with, so a preview has to be laid out first.
  auto svg = exports::preview_page(services.state<PreviewState>(), arg_u64(call, "id"), arg_u32(call, "index"));
  if (!svg) co_return std::move(svg).error();
  co_return Answer::json(Json(std::move(svg).value()));
}

// Writes the export of `model` on the blocking pool, then selects the file in its folder.
asio::awaitable<Result<Answer>> write_and_show(Services& services, const ExportModel& model, exports::Format format,
                                               const std::optional<std::string>& markdown) {
  // Folder, layout and preview state are looked up before the switch to the pool, so the lambda
  // does not touch `services`. The model and the markdown arrive by reference and must outlive the
  // wait: both callers keep them in their own frames or in the call.
  fs::path library = library_folder(services);
  exports::Layout& layout = layout_of(services);
  // A pointer, because the preview state may not be registered; write_export then gets null.
  PreviewState* previews = services.try_state<PreviewState>();
  auto written = co_await on_blocking_pool<fs::path>(
      services,
      [&]() -> Result<fs::path> {
        auto path = exports::write_export(library, model, format, markdown, layout, previews);
        if (path) reveal::show(*path);
        return path;
      },
      [](std::string why) { return Error::export_failed("the export stopped: " + why); });
  if (!written) co_return std::move(written).error();
  co_return exported(*written);
}

Reply export_file(const Call& call, Services& services) {
  const auto& model = arg_typed<ExportModel>(call, "model");
  auto format = arg_typed<exports::Format>(call, "format");
  auto markdown = arg_optional_text(call, "markdown");
  // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  auto answer = co_await write_and_show(services, model, format, markdown);
  co_return answer;
}

// The PDF export of the model that preview `id` was laid out from, while that preview is
// the kept one: the page's model of a long book is then neither sent nor read again.
Reply export_preview_pdf(const Call& call, Services& services) {
  std::uint64_t id = arg_u64(call, "id");
  // This shared pointer keeps the model alive during the write, even if a newer preview replaces
  // the kept one meanwhile.
  std::shared_ptr<const ExportModel> made_from = exports::kept_model_of(services.state<PreviewState>(), id);
  if (!made_from) co_return exports::out_of_date(id);
  const std::optional<std::string> no_markdown;
  auto answer = co_await write_and_show(services, *made_from, exports::Format::Pdf, no_markdown);
  co_return answer;
}

Reply export_net(const Call& call, Services& services) {
  auto body = ipc::unframe_book(call);
  if (!body) co_return std::move(body).error();
  fs::path library = library_folder(services);
  auto written = exports::write_net(library, body->manifest, body->snapshot);
  if (!written) co_return std::move(written).error();
  reveal::show(*written);
  co_return exported(*written);
}

}  // namespace

// The names and argument lists here are the contract with the page, and each handler reads its
// arguments by these same names, so a rename has to be made in both places. export_net declares
// none because unframe_book reads the call itself.
void register_export_commands(CommandTable& table) {
  const ArgSpec model{"model", ArgType::Typed, read_model_argument};
  table.add({"export_preview", {model}, export_preview});
  table.add({"export_page_svg", {{"id", ArgType::U64}, {"index", ArgType::U32}}, export_page_svg});
  table.add({"export_file",
             {model, {"format", ArgType::Typed, read_format_argument}, {"markdown", ArgType::OptionalText}},
             export_file});
  table.add({"export_preview_pdf", {{"id", ArgType::U64}}, export_preview_pdf});
  table.add({"export_net", {}, export_net});
}

}  // namespace velnor
