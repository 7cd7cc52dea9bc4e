// The real helper for layout tests, and the Debian tools that check what we write
// (pdftotext, pdffonts, pdfinfo, qpdf), run on files in a scratch folder.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "export/assets.hpp"
#include "export/typesetter.hpp"

namespace velnor::exports::test {

// The helper as the executable carries it.
inline HelperSetup built_helper() { return HelperSetup::embedded(); }

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not end normally
  std::string out;  // standard output (standard error joined when asked)
};

// Runs a shell command line built by the test from fixed words and scratch paths.
inline ToolRun tool(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The text of a PDF, or of one page of it (pages from 1).
inline std::string pdf_text(const std::filesystem::path& pdf, int page = 0) {
  std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
  return tool("pdftotext -enc UTF-8" + range + " " + quoted(pdf) + " - 2>/dev/null").out;
}

// The text without any white space: spaced capitals read letter by letter.
inline std::string letters_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\f' && c != '\t') out += c;
  }
  return out;
}

// Every word's text collapsed to single spaces: reading order without layout.
inline std::string words_of(const std::string& text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\f' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace velnor::exports::test
