// minizip's file functions over a stdio stream we own, so that disk failures keep
// their errno and the descriptor can serve raw reads with pread.
#pragma once

#include <cstdio>
#include <string>

#include <ioapi.h>

#include "error/error.hpp"

namespace velnor::files::detail {

struct ZipStream {
  std::FILE* file = nullptr;
  int err = 0;             // first errno seen by a read, write or seek
  bool owns_file = false;  // close the stream when minizip closes it
};

// The file functions; pass a ZipStream* as the "path" to unzOpen2_64 / zipOpen2_64.
zlib_filefunc64_def zip_stream_functions();

// A minizip or zlib status as a failure: Io with the errno when the stream saw one.
Error zip_failure(int code, const ZipStream& stream);
// The text of a minizip or zlib status.
std::string zip_status_text(int code);

}  // namespace velnor::files::detail
