/*
 * Tests the page's files embedded in the program, the content type given to a path, and the
 * content security policy. The lookup and decoding tests run on the real table from
 * embedded_assets, so they need a build that holds the page; only the damaged entry is made by
 * hand. The policy tests search the finished text for directives that must or must not be there.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/assets.hpp"

namespace velnor {
namespace {

TEST(EmbeddedAssets, ServeThePageDecompressed) {
  const EmbeddedAsset* page = find_asset(embedded_assets(), "/index.html");
  // ASSERT and not EXPECT, since the pointer is dereferenced next.
  ASSERT_NE(page, nullptr);
  auto bytes = decompress(*page);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), page->size);
  // The right length alone would not show that the page itself came out.
  EXPECT_NE(bytes->find("<div id=\"app\">"), std::string::npos);
}

TEST(EmbeddedAssets, LookupIsExact) {
  auto table = embedded_assets();
  EXPECT_EQ(find_asset(table, "index.html"), nullptr);   // no leading "/"
  EXPECT_EQ(find_asset(table, "/Index.html"), nullptr);  // case differs
  EXPECT_EQ(find_asset(table, "/INDEX.HTML"), nullptr);
  EXPECT_EQ(find_asset(table, "/index.html/"), nullptr);
  EXPECT_EQ(find_asset(table, "/index.htm"), nullptr);
  EXPECT_EQ(find_asset(table, ""), nullptr);
  EXPECT_EQ(find_asset(table, "/"), nullptr);
}

TEST(EmbeddedAssets, TableIsSortedAndEveryEntryDecodes) {
  auto table = embedded_assets();
  // With an empty table the loop would check nothing and the test would pass.
  ASSERT_FALSE(table.empty());
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i > 0) {
      // Strictly less, so a path that occurs twice fails as well as a wrong order.
      EXPECT_LT(table[i - 1].path, table[i].path);
    }
    // Compares addresses: the lookup must return the element of the table itself.
    EXPECT_EQ(find_asset(table, table[i].path), &table[i]);
    auto bytes = decompress(table[i]);
    ASSERT_TRUE(bytes.ok()) << table[i].path;
    EXPECT_EQ(bytes->size(), table[i].size);
  }
}

TEST(EmbeddedAssets, DamagedEntryFailsInsteadOfServingGarbage) {
  const unsigned char junk[] = {0xff, 0xff, 0xff, 0x00, 0x13};
  // Five bytes of junk that claim to unpack to 100.
  EmbeddedAsset bad{"/x.js", junk, sizeof junk, 100};
  EXPECT_FALSE(decompress(bad).ok());
}

TEST(ContentTypes, ByExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-AbC123.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/index-AbC123.css"), "text/css; charset=utf-8");
  EXPECT_EQ(content_type_for("/assets/loro_wasm_bg-1.wasm"), "application/wasm");
  EXPECT_EQ(content_type_for("/assets/128x128@2x-x.png"), "image/png");
  EXPECT_EQ(content_type_for("/assets/geist-1.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/inter-1.woff"), "font/woff");
  EXPECT_EQ(content_type_for("/assets/noextension"), "application/octet-stream");
  // The full stop belongs to the folder, so the file has no extension.
  EXPECT_EQ(content_type_for("/assets.v2/file"), "application/octet-stream");
}

TEST(ContentSecurityPolicy, AllowsOnlyOwnScriptsAndTheGuardHash) {
  const std::string_view hashes[] = {"'sha256-abc='"};
  std::string csp = content_security_policy(hashes, "velnor://localhost");
  EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval' 'sha256-abc='"), std::string::npos);
  EXPECT_NE(csp.find("object-src 'none'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src velnor://localhost"), std::string::npos);
  // The opening quote matters: the policy does contain 'wasm-unsafe-eval', and a search without
  // the quote would find it there.
  EXPECT_EQ(csp.find("'unsafe-eval'"), std::string::npos);
  EXPECT_EQ(csp.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
}

TEST(ContentSecurityPolicy, LetsThePageReachTheFeedbackOriginAndNothingSmuggledIn) {
  const std::string_view hashes[] = {"'sha256-abc='"};
  // The closing semicolon shows that nothing follows the feedback origin in the directive.
  EXPECT_NE(content_security_policy(hashes, "velnor://localhost", "https://feedback.example:8443")
                .find("connect-src velnor://localhost https://feedback.example:8443;"),
            std::string::npos);
  // A semicolon ends a directive, so this origin would start a second script-src. The whole origin
  // must be left out, not just the part after the semicolon.
  std::string smuggled = content_security_policy(hashes, "velnor://localhost", "https://a.example; script-src *");
  EXPECT_NE(smuggled.find("connect-src velnor://localhost;"), std::string::npos);
  EXPECT_EQ(smuggled.find("script-src *"), std::string::npos);
}

}  // namespace
}  // namespace velnor
