// PNG encoding of a window image: 8-bit RGBA, straight alpha, no interlace.
#pragma once

#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "lib/command.hpp"

namespace velnor::capture {

// The PNG bytes of the image. Capture errors for an image whose pixel buffer does not
// match its size, or that the encoder refuses.
Result<std::string> encode_png(const WindowImage& image);

}  // namespace velnor::capture
