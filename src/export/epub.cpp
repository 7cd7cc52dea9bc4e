/*
 * Turns an export model into the entries of an EPUB package held in memory. `build_at` has
 * `collect` cut the content into a list of `Doc`, and the package document, the navigation and the
 * XHTML pages are all rendered from that one list, so names, ids and links agree. The order of the
 * list is the reading order. A `Doc` body is finished markup, while its `nav` text is still plain
 * and is escaped where it is used. The language tag is escaped once, in `build_at`, and passed
 * down ready to insert.
 */
#include "export/epub.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "error/hex.hpp"
#include "export/bound_spaces.hpp"
#include "export/common.hpp"

namespace velnor::exports::epub {
namespace {

constexpr std::string_view kXmlns = "xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\"";

// Chooses the section wrapper in `doc_xhtml`. Only Part and Chapter are listed by `nav_list`, and
// only they can give a page its own title.
enum class DocKind : std::uint8_t { TitlePage, Front, Part, Chapter };

struct Doc {
  std::string name;
  std::string body;
  std::string nav;  // part and chapter documents
  // Copied from the heading. When empty, `nav_list` works out the level from the parts seen so
  // far.
  std::optional<std::uint32_t> depth;
  DocKind kind = DocKind::Front;
};

std::string s(std::string_view v) { return std::string(v); }

// The title shown where a package needs one: the title as typed, "Untitled" when blank.
std::string shown_title(const ExportModel& m) {
  // Trimming serves the test alone: a title with spaces around it is returned with them.
  if (trim(m.title).empty()) return "Untitled";
  return m.title;
}

// The width is a minimum, so nothing is cut: 7 at width 3 gives "007" and 1000 gives "1000".
std::string padded(unsigned value, int width) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*u", width, value);
  return buf;
}

std::string paragraph_html(const std::vector<Run>& runs, bool dialogue, bool first) {
  std::string classes;
  if (dialogue) classes = "dialogue";
  // A dialogue that opens a run carries both classes, "dialogue first", which the stylesheet
  // matches with a rule of its own.
  if (first) classes += classes.empty() ? "first" : " first";
  std::string x = classes.empty() ? "<p>" : "<p class=\"" + classes + "\">";
  // The dash is followed by a no-break space, so a line cannot end between it and the speech.
  if (dialogue) x += "\u2014\u00A0";
  for (const Run& r : runs) x += run_html(r);
  return x + "</p>\n";
}

// Walks the blocks once. A part or chapter heading starts a new document, and everything else is
// appended to the last one, scene headings included.
std::vector<Doc> collect(const ExportModel& m) {
  std::vector<Doc> docs;
  if (m.settings.title_page) {
    Doc t;
    t.name = "title.xhtml";
    t.kind = DocKind::TitlePage;
    std::string author(trim(m.author));
    if (!author.empty()) t.body += "<p class=\"author\">" + escape(author) + "</p>\n";
    t.body += "<h1 class=\"book-title\">" + escape(m.title) + "</h1>\n";
    t.body += std::string("<p class=\"kind\">") + (is_french(m.language) ? "roman" : "a novel") + "</p>\n";
    docs.push_back(std::move(t));
  }
  unsigned parts = 0, chapters = 0;
  bool english = m.settings.paragraphs == Paragraphs::English;
  // True at the start and after a heading or a scene break, until a paragraph or dialogue uses it
  // up. Heading, paragraph, dialogue: the paragraph alone is marked first, and only under the
  // English convention.
  bool opening = true;
  // Text before the first part or chapter must not land on the title page, so a front document is
  // made for it on demand. The reference returned is good only until the next `push_back` on
  // `docs`.
  auto current = [&]() -> Doc& {
    if (docs.empty() || docs.back().kind == DocKind::TitlePage) {
      Doc f;
      f.name = "front.xhtml";
      f.kind = DocKind::Front;
      docs.push_back(std::move(f));
    }
    return docs.back();
  };
  for (const Block& block : m.content) {
    if (const auto* h = std::get_if<Heading>(&block)) {
      if (h->role == Role::Scene) {
        current().body += heading_html(h->role, h->label, h->title);
      } else {
        Doc d;
        if (h->role == Role::Part) {
          d.name = "part-" + padded(++parts, 2) + ".xhtml";
          d.kind = DocKind::Part;
        } else {
          // The count runs through the whole book and does not restart in a new part, which keeps
          // file names unique: after three chapters in part one, part two begins with
          // chapter-004.xhtml.
          d.name = "chapter-" + padded(++chapters, 3) + ".xhtml";
          d.kind = DocKind::Chapter;
        }
        d.body = heading_html(h->role, h->label, h->title);
        d.nav = h->label;
        if (!h->label.empty() && !h->title.empty()) d.nav += " ";
        d.nav += h->title;
        d.depth = h->depth;
        docs.push_back(std::move(d));
      }
      opening = true;
    } else if (const auto* p = std::get_if<Paragraph>(&block)) {
      current().body += paragraph_html(p->runs, false, english && opening);
      opening = false;
    } else if (const auto* dl = std::get_if<Dialogue>(&block)) {
      current().body += paragraph_html(dl->runs, true, english && opening);
      opening = false;
    } else {
      current().body += "<p class=\"scene-break\">* * *</p>\n";
      opening = true;
    }
  }
  // A model with no content and no title page still yields one empty page. The spine then has an
  // item, and `nav_list` may call `docs.front()`.
  if (docs.empty()) {
    Doc f;
    f.name = "front.xhtml";
    docs.push_back(std::move(f));
  }
  return docs;
}

// Drops the six characters of ".xhtml", which ends each name made in `collect`: "part-01.xhtml"
// gives "part-01".
std::string id_of(const Doc& d) { return d.name.substr(0, d.name.size() - 6); }

// `lang` and `now` go in as they are, so the caller must pass text that is fit for XML. The
// navigation page is in the manifest but not in the spine, so it is not part of the reading order.
std::string content_opf(const ExportModel& m, const std::vector<Doc>& docs, const std::string& lang,
                        const std::string& now) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x += "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" unique-identifier=\"bookid\" xml:lang=\"" +
       lang + "\">\n";
  x += "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";
  x += "<dc:identifier id=\"bookid\">" + identifier(m.title) + "</dc:identifier>\n";
  x += "<dc:title>" + escape(shown_title(m)) + "</dc:title>\n";
  std::string author(trim(m.author));
  if (!author.empty()) x += "<dc:creator>" + escape(author) + "</dc:creator>";
  x += "\n";
  x += "<dc:language>" + lang + "</dc:language>\n";
  x += "<meta property=\"dcterms:modified\">" + now + "</meta>\n";
  x += accessibility_metadata(m);
  x += "</metadata>\n<manifest>\n";
  x += "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
  x += "<item id=\"style\" href=\"style.css\" media-type=\"text/css\"/>\n";
  for (const Doc& d : docs) {
    x += "<item id=\"" + id_of(d) + "\" href=\"" + d.name + "\" media-type=\"application/xhtml+xml\"/>\n";
  }
  x += "</manifest>\n<spine>\n";
  for (const Doc& d : docs) x += "<itemref idref=\"" + id_of(d) + "\"/>\n";
  x += "</spine>\n</package>\n";
  return x;
}

// Writes the nested list in one pass. After each entry its `<li>` is left open, because a deeper
// entry must put its `<ol>` inside it; the next entry or the end closes it. Levels 0, 1, 1, 0 open
// one inner list at the second entry and close it before the fourth.
std::string nav_list(const ExportModel& m, const std::vector<Doc>& docs) {
  std::string x;
  const std::string fallback = escape(shown_title(m));
  bool any = false;
  bool part_seen = false;
  std::uint32_t previous = 0;
  for (const Doc& d : docs) {
    if (d.kind != DocKind::Part && d.kind != DocKind::Chapter) continue;
    std::uint32_t level = 0;
    if (d.depth) {
      level = *d.depth;
    } else if (d.kind == DocKind::Chapter) {
      // Without a given depth, a chapter sits under the last part once there has been one, else at
      // the top.
      level = part_seen ? 1 : 0;
    }
    if (d.kind == DocKind::Part) part_seen = true;
    // The first entry must be at the top and a later one at most one level below its predecessor,
    // since each inner list needs an entry to hold it. Depths 2, 5, 5 become levels 0, 1, 2.
    if (!any) {
      level = 0;
    } else if (level > previous + 1) {
      level = previous + 1;
    }
    std::string link = "<a href=\"" + d.name + "\">" + (d.nav.empty() ? fallback : escape(d.nav)) + "</a>";
    if (!any) {
      x += "<li>" + link;
    } else if (level == previous + 1) {
      x += "\n<ol><li>" + link;
    } else {
      x += "</li>";
      // One closing pair for each level left: going from 2 to 0 closes two lists and the entries
      // that hold them.
      for (std::uint32_t k = level; k < previous; ++k) x += "</ol></li>";
      x += "\n<li>" + link;
    }
    previous = level;
    any = true;
  }
  if (any) {
    x += "</li>";
    for (std::uint32_t k = 0; k < previous; ++k) x += "</ol></li>";
    x += "\n";
    return x;
  }
  // With no part or chapter the contents still need an entry, so the book's title links to the
  // first page after the title page, or to the title page when it is alone.
  const Doc* target = &docs.front();
  for (const Doc& d : docs) {
    if (d.kind != DocKind::TitlePage) {
      target = &d;
      break;
    }
  }
  return "<li><a href=\"" + target->name + "\">" + fallback + "</a></li>\n";
}

// Inserts `lang` and `title` without escaping them; callers pass them escaped.
std::string page_head(const std::string& lang, const std::string& title) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n<html " + s(kXmlns) + " lang=\"" + lang +
         "\" xml:lang=\"" + lang + "\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>" + title +
         "</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"style.css\"/>\n</head>\n<body>\n";
}

std::string nav_xhtml(const ExportModel& m, const std::vector<Doc>& docs, const std::string& lang) {
  std::string toc = is_french(m.language) ? "Sommaire" : "Contents";
  return page_head(lang, toc) + "<nav epub:type=\"toc\" role=\"doc-toc\" id=\"toc\">\n<h1>" + toc + "</h1>\n<ol>\n" +
         nav_list(m, docs) + "</ol>\n</nav>\n</body>\n</html>\n";
}

std::string doc_xhtml(const ExportModel& m, const Doc& d, const std::string& lang) {
  // A part or chapter whose heading is wholly empty falls back to the book's title, as its entry
  // in the contents does.
  std::string title = (d.kind == DocKind::Part || d.kind == DocKind::Chapter) && !d.nav.empty()
                          ? escape(d.nav)
                          : escape(shown_title(m));
  std::string open;
  switch (d.kind) {
    case DocKind::TitlePage: open = "<section epub:type=\"titlepage\" class=\"titlepage\">"; break;
    case DocKind::Front: open = "<section epub:type=\"bodymatter\" class=\"front\">"; break;
    case DocKind::Part: open = "<section epub:type=\"part\" role=\"doc-part\" class=\"part\">"; break;
    case DocKind::Chapter: open = "<section epub:type=\"chapter\" role=\"doc-chapter\" class=\"chapter\">"; break;
  }
  return page_head(lang, title) + open + "\n" + d.body + "</section>\n</body>\n</html>\n";
}

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (char c : bytes) {
    // The cast matters for bytes above 0x7F: a signed char would be widened with its sign and
    // change the upper bits of the hash as well. The multiplication is meant to wrap at 64 bits.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string language(std::string_view tag) { return package_language(tag); }

std::string run_html(const Run& run) {
  std::string text;
  text.reserve(run.text.size());
  // Carriage returns go first, so "\r\n" gives one line break, not two. The breaks are put in
  // after escaping, or their own tags would be escaped too.
  for (char c : run.text) {
    if (c != '\r') text += c;
  }
  std::string escaped = escape(text);
  std::string x;
  x.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\n') {
      x += "<br/>";
    } else {
      x += c;
    }
  }
  if (run.italic) x = "<em>" + x + "</em>";
  if (run.bold) x = "<strong>" + x + "</strong>";
  return x;
}

// A scene heading is one joined line. Parts and chapters keep label and title in separate spans,
// which the stylesheet sets one above the other; an empty one leaves no span.
std::string heading_html(Role role, std::string_view label, std::string_view title) {
  if (role == Role::Scene) return "<h3 class=\"scene\">" + escape(joined_title(label, title)) + "</h3>\n";
  std::string inner;
  if (!label.empty()) inner += "<span class=\"label\">" + escape(label) + "</span>";
  if (!title.empty()) inner += "<span class=\"title\">" + escape(title) + "</span>";
  if (role == Role::Part) return "<h1 class=\"part\">" + inner + "</h1>\n";
  return "<h2 class=\"chapter\">" + inner + "</h2>\n";
}

// Two hashes of the same text from different starting values fill the 16 bytes, highest byte
// first. Blank titles all share one identifier, and any change to this computation gives existing
// titles a new one.
std::string identifier(std::string_view title) {
  std::string_view trimmed = trim(title);
  std::uint64_t h1 = fnv1a(trimmed, 0xcbf29ce484222325ULL);
  std::uint64_t h2 = fnv1a(trimmed, 0x6c62272e07bb0142ULL);
  std::string bytes(16, '\0');
  for (int i = 0; i < 8; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>((h1 >> (56 - 8 * i)) & 0xFF);
    bytes[static_cast<std::size_t>(8 + i)] = static_cast<char>((h2 >> (56 - 8 * i)) & 0xFF);
  }
  // Sets the UUID version to 8, the one for custom layouts, and below it the standard variant
  // bits. A byte 0x3C here becomes 0x8C; a byte 0xFF at index 8 becomes 0xBF.
  bytes[6] = static_cast<char>((static_cast<unsigned char>(bytes[6]) & 0x0F) | 0x80);
  bytes[8] = static_cast<char>((static_cast<unsigned char>(bytes[8]) & 0x3F) | 0x80);
  std::string hex = lower_hex(bytes);
  return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

Package build_at(const ExportModel& model, const std::string& now) {
  std::string lang = escape(language(model.language));
  // Only the page contents and heading texts come from the model with bound spaces; the metadata
  // uses the book's title and author as given. Each `Doc` owns its strings, so nothing points into
  // that model afterwards.
  std::vector<Doc> docs = collect(with_bound_spaces(model));
  Package out;
  // The EPUB container format wants this entry first and uncompressed, so that a reader can
  // recognise the file from its opening bytes.
  out.push_back({"mimetype", "application/epub+zip", true});
  out.push_back({"META-INF/container.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                 "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
                 "</container>"});
  out.push_back({"OEBPS/content.opf", content_opf(model, docs, lang, now)});
  out.push_back({"OEBPS/nav.xhtml", nav_xhtml(model, docs, lang)});
  out.push_back({"OEBPS/style.css", stylesheet(model.settings)});
  // The folder is added here alone: links in the manifest and navigation are relative to files
  // that sit in OEBPS themselves.
  for (const Doc& d : docs) out.push_back({"OEBPS/" + d.name, doc_xhtml(model, d, lang)});
  return out;
}

Package build(const ExportModel& model) { return build_at(model, now_iso()); }

}  // namespace velnor::exports::epub
