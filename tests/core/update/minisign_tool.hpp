// Keys and signatures made by Debian's minisign, so the updater is checked against the
// real tool's files rather than our own idea of them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velnor::test {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline void run_tool(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string base64(const std::string& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += table[n & 63];
  }
  if (i + 1 == bytes.size()) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += table[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

// A key pair in `folder` under `name` (name.pub, name.sec), without a password.
struct MinisignKey {
  std::filesystem::path pub, sec;

  MinisignKey(const std::filesystem::path& folder, const std::string& name)
      : pub(folder / (name + ".pub")), sec(folder / (name + ".sec")) {
    run_tool("minisign -G -W -p '" + pub.string() + "' -s '" + sec.string() + "'");
  }
  // The setting's form: the base64 of the public-key file.
  std::string setting() const { return base64(read_text(pub)); }
  // The signature file's text for `file` (legacy: the bytes are signed, not prehashed),
  // with `comment` as its trusted comment when one is given (the tool's own otherwise).
  std::string sign(const std::filesystem::path& file, bool legacy = false, const std::string& comment = "") const {
    std::filesystem::path out = file.string() + (legacy ? ".legacy" : ".minisig");
    run_tool("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + sec.string() + "' -m '" + file.string() +
             "' -x '" + out.string() + "'" + (comment.empty() ? "" : " -t '" + comment + "'"));
    return read_text(out);
  }
};

}  // namespace velnor::test
