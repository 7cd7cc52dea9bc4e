// The network library (libcurl) that the update check and the media fetch download with,
// opened at the first download rather than linked: a linked library is loaded and bound
// before `main`, with the dozen TLS, SSH, LDAP and RTMP libraries it brings, about 18 ms
// of every start of the application and of its assistant bridge, for a download most
// starts never make.
#pragma once

#include <curl/curl.h>

#include "error/error.hpp"

namespace velnor {

/** The library's functions the downloads call, looked up once. */
struct NetworkLibrary {
  decltype(&curl_global_init) global_init;
  decltype(&curl_version_info) version_info;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
};

/** The oldest version the downloads work with: the protocol lists by name (7.85.0). */
inline constexpr unsigned kOldestNetworkLibrary = 0x075500;

/** The shared library the build found (its soname). */
const char* network_library_name();

/**
 * The library, opened and set up at the first call and kept; a failure (Io, its text
 * naming the library) is answered at every call, for the caller to say in its own words.
 */
Result<const NetworkLibrary*> network_library();

/** Opens and sets up the library from `library` (a soname or a path), for `network_library` and the tests. */
Result<NetworkLibrary> open_network_library(const char* library, unsigned oldest = kOldestNetworkLibrary);

}  // namespace velnor
