// minizip's file functions over a stdio stream we own, or over a file read by offset,
// so that disk failures keep their errno and the descriptor can serve raw reads with
// pread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <ioapi.h>

#include "error/error.hpp"

namespace velnor::files::detail {

struct ZipStream {
  std::FILE* file = nullptr;
  int err = 0;             // first errno seen by a read, write or seek
  bool owns_file = false;  // close the stream when minizip closes it

  // A file read by offset (zip_file_functions): its descriptor, closed with the stream,
  // its size when opened, the reading position, and the part of the file last read,
  // from `window_start`. Reading a zip jumps between the end record, the directory and
  // the local headers: one read of the file's tail usually serves all of them.
  int fd = -1;
  std::uint64_t size = 0;
  std::uint64_t position = 0;
  std::uint64_t window_start = 0;
  std::string window;
};

// The file functions; pass a ZipStream* as the "path" to unzOpen2_64 / zipOpen2_64.
zlib_filefunc64_def zip_stream_functions();
// The reading functions over `fd` of a ZipStream.
zlib_filefunc64_def zip_file_functions();

// A minizip or zlib status as a failure: Io with the errno when the stream saw one.
Error zip_failure(int code, const ZipStream& stream);
// The text of a minizip or zlib status.
std::string zip_status_text(int code);

}  // namespace velnor::files::detail
