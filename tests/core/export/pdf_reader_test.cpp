// The PDF reader the page previews open when first asked, and what a writer is told when
// it cannot be opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/pdf_reader.hpp"

namespace velnor::exports {
namespace {

TEST(PdfReader, OpensTheLibraryTheBuildFoundWithEveryFunctionThePreviewsCall) {
  auto reader = pdf_reader();
  ASSERT_TRUE(reader) << reader.error().message();
  EXPECT_NE((*reader)->document_new_from_bytes, nullptr);
  EXPECT_NE((*reader)->document_get_page, nullptr);
  EXPECT_NE((*reader)->page_get_size, nullptr);
  EXPECT_NE((*reader)->page_render_for_printing, nullptr);
  // Opened once: the next preview takes the same.
  auto again = pdf_reader();
  ASSERT_TRUE(again);
  EXPECT_EQ(*reader, *again);
}

TEST(PdfReader, ALibraryThatCannotServeIsAnExportFailureThatNamesIt) {
  struct Case {
    const char* library;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"libvelnor-no-such-reader.so.1", "the page previews need the PDF reader libvelnor-no-such-reader.so.1, which cannot be opened: "},
      // A library that opens but is no PDF reader.
      {"libz.so.1", "the PDF reader libz.so.1 has no poppler_document_new_from_bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    auto reader = open_pdf_reader(c.library);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().kind(), Error::Kind::Export);
    EXPECT_EQ(reader.error().text().substr(0, c.said.size()), c.said);
  }
}

}  // namespace
}  // namespace velnor::exports
