#include "error/network_library.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace velnor {

namespace {

// Each function by the name the library's own header gives it, checked against its type.
template <typename F>
bool find(void* handle, const char* name, F& into) {
  into = reinterpret_cast<F>(dlsym(handle, name));
  return into != nullptr;
}

std::string version_text(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u", (number >> 16) & 0xff, (number >> 8) & 0xff, number & 0xff);
  return text;
}

}  // namespace

const char* network_library_name() { return VELNOR_NETWORK_LIBRARY; }

Result<NetworkLibrary> open_network_library(const char* library, unsigned oldest) {
  const std::string name(library);
  // Local: its symbols stay its own, and a second opening finds the same handle.
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return Error::io("the network library " + name + " cannot be opened: " + (why ? why : "no reason given"));
  }
  NetworkLibrary lib{};
  const char* missing = nullptr;
  if (!find(handle, "curl_global_init", lib.global_init)) missing = "curl_global_init";
  else if (!find(handle, "curl_version_info", lib.version_info)) missing = "curl_version_info";
  else if (!find(handle, "curl_easy_init", lib.easy_init)) missing = "curl_easy_init";
  else if (!find(handle, "curl_easy_setopt", lib.easy_setopt)) missing = "curl_easy_setopt";
  else if (!find(handle, "curl_easy_perform", lib.easy_perform)) missing = "curl_easy_perform";
  else if (!find(handle, "curl_easy_getinfo", lib.easy_getinfo)) missing = "curl_easy_getinfo";
  else if (!find(handle, "curl_easy_cleanup", lib.easy_cleanup)) missing = "curl_easy_cleanup";
  else if (!find(handle, "curl_easy_strerror", lib.easy_strerror)) missing = "curl_easy_strerror";
  if (missing) {
    dlclose(handle);
    return Error::io("the network library " + name + " has no " + missing);
  }
  // An older library takes the options it does not know without a word; the protocol
  // lists among them would then leave redirections unchecked.
  const curl_version_info_data* info = lib.version_info(CURLVERSION_NOW);
  const unsigned version = info ? info->version_num : 0;
  if (version < oldest) {
    dlclose(handle);
    return Error::io("the network library " + name + " is version " + version_text(version) + ", older than " +
                     version_text(oldest));
  }
  // Its set-up once, here, before any thread downloads: it is not safe beside a transfer.
  const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return Error::io("the network library " + name + " did not start: " + lib.easy_strerror(code));
  }
  // Kept open for the life of the process: its set-up and its handles are its own.
  return lib;
}

Result<const NetworkLibrary*> network_library() {
  static std::once_flag once;
  static Result<NetworkLibrary> opened = Error::io("the network library was not opened");
  std::call_once(once, [] { opened = open_network_library(network_library_name()); });
  if (!opened) return opened.error();
  return &*opened;
}

}  // namespace velnor
