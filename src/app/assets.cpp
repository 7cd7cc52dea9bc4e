/*
 * Looks up embedded files, unpacks them, names their content type and builds the page's
 * content-security policy. The entry that find_asset returns is what decompress takes, while
 * content_type_for needs only the path. The functions share no state and work from their arguments
 * alone.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velnor {

const EmbeddedAsset* find_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  // The binary search gives the first entry not below the path, which may be another file: asking
  // for "/b.js" among "/a.js" and "/c.js" lands on "/c.js". Hence the comparison that follows. The
  // pointer returned points into the table.
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> decompress(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  // Goes in as the room available and comes back as the bytes produced. Data that unpacks to more
  // than asset.size fails in the decoder; data that unpacks to less succeeds there and is caught
  // by the length check.
  std::size_t written = out.size();
  auto status = BrotliDecoderDecompress(asset.stored, asset.data, &written,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size) {
    return Error::io("the embedded file " + std::string(asset.path) + " is damaged");
  }
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".wasm", "application/wasm"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".json", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // The dot is sought in the last path segment only, so "/v1.2/readme" has no extension and gets
  // the fallback type. The match is exact: "/A.PNG" gets the fallback too.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const auto& k : kinds) {
      if (k.extension == ext) return k.type;
    }
  }
  return "application/octet-stream";
}

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::string_view origin, std::string_view connect_extra) {
  std::string scripts = "script-src 'self' 'wasm-unsafe-eval'";
  // Each hash is added as it stands, so it must already carry its quotes and algorithm prefix.
  for (auto h : script_hashes) {
    scripts += ' ';
    scripts += h;
  }
  std::string o(origin);
  // An origin is a scheme, a host and a port: nothing in it may end the directive.
  bool plain = !connect_extra.empty() &&
               connect_extra.find_first_of(" ;,'\"\r\n\t") == std::string_view::npos;
  // An extra origin that fails the test is left out without an error, and connect-src then names
  // only `origin`.
  if (plain) {
    o += ' ';
    o += connect_extra;
  }
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src " + o + "; object-src 'none'; base-uri 'none'; frame-src 'none'; "
         "form-action 'none'";
}

}  // namespace velnor
