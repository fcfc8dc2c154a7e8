/*
 * Turns a document into a TIFF or a PDF, after judging from its extension and first bytes whether
 * it is a kind the converter opens. DocPrint::convert_doc checks the paths, refuses an unprintable
 * file with a timed message, builds the option string and calls the stored converter, by default
 * convert_document. That function reads the option string back into numbers and picks the route
 * through platform::convert. Errors travel as strings in which empty means success, and
 * naming_document rewrites the work paths in them before they are kept in m_failure.
 */
#include "imaging/doc_print.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include <stdlib.h>

#include "platform/convert/converter.h"
#include "platform/fs/file_ops.h"
#include "platform/process/process.h"

namespace imaging {
namespace fs = std::filesystem;

namespace {

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// The extension without its dot, in lower case.
std::string ext_of(const fs::path& p) {
  std::string e = p.extension().string();
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  return lower(e);
}

// Up to n leading bytes. The buffer is cut back to gcount, so a short file gives what it has and
// one that cannot be opened gives an empty string, which none of the content tests accept.
std::string head_of(const fs::path& file, size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

// A head shorter than the magic is compared with what it has and so does not match; no length
// check is needed first.
bool starts(const std::string& s, std::string_view magic) { return s.compare(0, magic.size(), magic) == 0; }

const std::string kOle2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
const std::string kZip("PK\x03\x04", 4);

// One zero byte in the head is enough to call it binary, so UTF-16 text with plain Latin letters
// is refused. An empty file is not text either.
bool looks_like_text(const std::string& head) {
  if (head.empty()) return false;
  return head.find('\0') == std::string::npos;
}

// The first non-blank character after an optional UTF-8 byte-order mark.
char first_mark(const std::string& head) {
  size_t i = starts(head, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
  // A head of nothing but blanks gives the zero character, which the callers' test for '<' turns
  // down.
  return i < head.size() ? head[i] : '\0';
}

bool office_container(const std::string& head) {
  // The zip signature says no more than "a zip", so any zip under an office extension passes here
  // and the finer choice is left to LibreOffice.
  return starts(head, kOle2) || starts(head, kZip) || starts(head, "{\\rtf") ||
         (looks_like_text(head) && first_mark(head) == '<');
}

// What each extension the converter opens must hold.
struct KindRule {
  std::vector<std::string_view> extensions;
  DocumentKind kind;
  // A plain function pointer: a rule can name a function or use a lambda that captures nothing.
  bool (*holds)(const std::string& head);
};

// The extensions are compared exactly with what ext_of returns, so a new one must be written in
// lower case without its dot. The first rule that lists an extension decides; later ones are not
// tried when its content test fails.
const KindRule kKindRules[] = {
    {{"pdf"}, DocumentKind::Pdf, [](const std::string& h) { return starts(h, "%PDF"); }},
    {{"ps", "eps", "prn"}, DocumentKind::PostScript,
     [](const std::string& h) { return starts(h, "%!") || starts(h, "\xC5\xD0\xD3\xC6"); }},
    // Office files: LibreOffice tells their formats apart by content, so any
    // of the containers office programs write will do (a workbook saved as
    // HTML under .xls, a .docx that is really a .doc); other bytes are refused.
    {{"doc", "dot", "docx", "docm", "dotx", "dotm", "xls", "xlt", "xlw", "xlsx", "xlsm", "xltx", "xltm", "xlsb",
      "ppt", "pps", "pot", "pptx", "pptm", "ppsx", "potx", "odt", "ott", "ods", "ots", "odp", "otp", "odg", "otg",
      "sxw", "sxc", "sxi", "sxd", "vsd", "vsdx", "pub", "wps"},
     DocumentKind::Office, office_container},
    // Excel 5 and older workbooks: a compound document or a bare BIFF stream.
    {{"xl5", "xl4", "xl3"}, DocumentKind::Office,
     [](const std::string& h) { return starts(h, kOle2) || (!h.empty() && h[0] == '\x09'); }},
    {{"rtf"}, DocumentKind::Office, [](const std::string& h) { return starts(h, "{\\rtf"); }},
    {{"wpd"}, DocumentKind::Office, [](const std::string& h) { return starts(h, "\xFFWPC"); }},
    {{"htm", "html", "xhtml", "xml", "fodt", "fods", "fodp", "fodg"}, DocumentKind::Office,
     [](const std::string& h) { return looks_like_text(h) && first_mark(h) == '<'; }},
    {{"txt", "text", "csv", "tsv", "log"}, DocumentKind::Text, looks_like_text},
    {{"jpeg", "jpe", "jfif"}, DocumentKind::Image, [](const std::string& h) { return starts(h, "\xFF\xD8\xFF"); }},
    {{"tif", "tiff"}, DocumentKind::Image,
     [](const std::string& h) { return starts(h, std::string("II*\0", 4)) || starts(h, std::string("MM\0*", 4)); }},
    {{"svg"}, DocumentKind::Image,
     [](const std::string& h) { return looks_like_text(h) && h.find("<svg") != std::string::npos; }},
};

// The result points into the static table, so it stays valid and is not to be freed; null means
// the extension has no rule.
const KindRule* rule_for(const std::string& e) {
  for (const KindRule& r : kKindRules)
    if (std::find(r.extensions.begin(), r.extensions.end(), e) != r.extensions.end()) return &r;
  return nullptr;
}

}  // namespace

// Extension and content must agree: a zip archive named report.pdf finds the pdf rule, fails its
// "%PDF" test and is Unknown. The first 4096 bytes are judged, so an svg whose "<svg" tag comes
// later than that is Unknown too.
DocumentKind document_kind(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return DocumentKind::Unknown;
  const KindRule* rule = rule_for(ext_of(file));
  if (!rule) return DocumentKind::Unknown;
  return rule->holds(head_of(file, 4096)) ? rule->kind : DocumentKind::Unknown;
}

// Does not touch the disk, so it also answers for a file that does not exist.
DocumentKind kind_by_extension(const fs::path& file) {
  const KindRule* rule = rule_for(ext_of(file));
  return rule ? rule->kind : DocumentKind::Unknown;
}

// Reads "-b 8 -r 300x300" as bits 8 and dpi 300: the -r value is cut at the x and the first number
// kept. Unknown words are skipped, and a value that is no number falls back to 1 bit, 300 dpi or
// sheets 0.
ConverterOptions parse_converter_options(const std::string& options) {
  ConverterOptions o;
  std::istringstream in(options);
  std::string word;
  while (in >> word) {
    std::string value;
    if (word == "-b" && in >> value) {
      try { o.bits = std::stoi(value); } catch (...) { o.bits = 1; }
    } else if (word == "-r" && in >> value) {
      try { o.dpi = std::stoi(value.substr(0, value.find_first_of("xX"))); } catch (...) { o.dpi = 300; }
    } else if (word == "-E" && in >> value) {
      try { o.sheets = std::stoi(value); } catch (...) { o.sheets = 0; }
    }
  }
  // Other depths are moved to one of the three kept here: 4 becomes 8, 16 and 32 become 24, and 0
  // or less becomes 1.
  if (o.bits != 1 && o.bits != 8 && o.bits != 24) o.bits = o.bits > 8 ? 24 : o.bits > 1 ? 8 : 1;
  if (o.dpi <= 0) o.dpi = 300;
  return o;
}

namespace {

// A workbook as PDF with every sheet whole on one page (LibreOffice's PDF
// export option for spreadsheets), for workbooks whose print layout does
// not convert.
std::string workbook_to_pdf_whole_sheets(const fs::path& input, const fs::path& output_pdf) {
  namespace proc = platform::process;
  if (!platform::convert::office_available()) return "LibreOffice is not installed";
  proc::ScratchDir work("sheets");
  if (!work.ok()) return "cannot make a work folder";
  const fs::path& scratch = work.path();
  std::error_code ec;
  fs::create_directories(scratch / "out", ec);
  proc::Result r = platform::convert::run_office(
      scratch,
      {"--convert-to", R"(pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}})", "--outdir",
       (scratch / "out").string(), fs::absolute(input, ec).string()},
      std::chrono::seconds(180));
  // The failure text is set before the outcome is known, so every condition that fails below
  // returns it; a good run replaces it with the result of the copy, empty on success.
  std::string err = "LibreOffice could not convert \"" + input.string() + "\"";
  // LibreOffice names its result after the input's stem, so book.xls is looked for as
  // out/book.pdf.
  fs::path made = scratch / "out" / (input.stem().string() + ".pdf");
  // The result is made in the scratch folder and copied once it has proved to be a PDF, so a
  // failed or timed-out run leaves output_pdf untouched.
  if (r.started && !r.timed_out && fs::is_regular_file(made, ec) && head_of(made, 4) == "%PDF")
    err = platform::fs::copy_file(made, output_pdf, true);
  return err;
}

}  // namespace

// For callers that need no reason: the error text of convert_document is dropped.
bool run_converter(const fs::path& input, const fs::path& output, const std::string& options) {
  return convert_document(input, output, options).empty();
}

// Replaces each quoted absolute path in an error text with the name the user knows, except the
// path of the kept file. With name Letter.doc, the text cannot open "/work/qan_temp.doc" becomes
// cannot open "Letter.doc". Quoted text that does not begin with a slash stays as it is.
std::string naming_document(const std::string& why, const fs::path& kept, const std::string& name) {
  std::string out;
  size_t at = 0;
  while (at < why.size()) {
    const size_t open = why.find("\"/", at);
    const size_t close = open == std::string::npos ? std::string::npos : why.find('"', open + 1);
    // No further path, or a quote that is not closed: the rest is appended unchanged after the
    // loop.
    if (close == std::string::npos) break;
    out.append(why, at, open - at);
    const std::string path = why.substr(open + 1, close - open - 1);
    out += "\"" + (path == kept.string() ? path : name) + "\"";
    at = close + 1;
  }
  out.append(why, at, std::string::npos);
  return out;
}

// The output's extension picks the target: pdf gives a PDF, everything else a TIFF. The bits and
// dpi options matter for the TIFF alone, while sheets 2 sends both targets through the whole-sheet
// PDF of a workbook.
std::string convert_document(const fs::path& input, const fs::path& output, const std::string& options) {
  namespace cv = platform::convert;
  const ConverterOptions o = parse_converter_options(options);
  const DocumentKind kind = document_kind(input);
  const bool to_pdf = ext_of(output) == "pdf";
  std::string err;
  if (to_pdf) {
    // Tested before the sheets option, so a PDF input is copied as it is whatever the options say.
    if (kind == DocumentKind::Pdf) {
      err = platform::fs::copy_file(input, output, true);
    } else if (o.sheets == 2) {
      err = workbook_to_pdf_whole_sheets(input, output);
    } else {
      err = cv::office_to_pdf(input, output);
    }
    return err;
  }
  cv::TiffOptions t;
  t.bits = o.bits;
  t.dpi = o.dpi;
  // Two steps: the workbook becomes a PDF in a scratch folder, then that PDF is rendered. The
  // second step is skipped when the first reports an error, so that error is the one returned.
  if (o.sheets == 2) {
    platform::process::ScratchDir work("sheetpdf");
    if (!work.ok()) return "cannot make a work folder";
    const fs::path pdf = work.path() / "sheets.pdf";
    err = workbook_to_pdf_whole_sheets(input, pdf);
    if (err.empty()) err = cv::pdf_to_tiff(pdf, output, t);
    return err;
  }
  return cv::document_to_tiff(input, output, t);
}

DocPrint::DocPrint(platform::Ui& ui)
    : m_ui(ui),
      m_converter([](const fs::path& in, const fs::path& out, const std::string& options, std::string& why) {
        why = convert_document(in, out, options);
        return why.empty();
      }),
      m_whole_files(true) {}

// A converter given from outside reports just true or false. The reason string stays empty, and so
// m_failure is empty after a failure as well.
DocPrint::DocPrint(platform::Ui& ui, Converter converter, bool whole_files)
    : m_ui(ui),
      m_converter([converter = std::move(converter)](const fs::path& in, const fs::path& out,
                                                      const std::string& options, std::string&) {
        return converter(in, out, options);
      }),
      m_whole_files(whole_files) {}

// Files named rtf, pdf or tiff pass on their extension, without being opened; other existing
// files, tif among them, must also pass the content test.
bool DocPrint::isdocumentprintable(const fs::path& m_szDocumentName) const {
  const std::string e = "." + ext_of(m_szDocumentName);
  if (e == ".rtf" || e == ".pdf" || e == ".tiff") return true;
  // A file that is not there has no content to judge: its type alone says
  // whether it could be printed (the converter then fails on it).
  std::error_code ec;
  if (!fs::is_regular_file(m_szDocumentName, ec)) return kind_by_extension(m_szDocumentName) != DocumentKind::Unknown;
  return document_kind(m_szDocumentName) != DocumentKind::Unknown;
}

std::string DocPrint::getprtrs() {
  // Old default ";;;" converter printer: neither exists here.
  return ";;;";
}

void DocPrint::putprint(const std::string&) {}

// The whole string must be a number: "8" gives 8, while "8x", "8 " and an empty string give 1.
bool DocPrint::convert_doc(const std::string& tcInputFile, const std::string& tcOutputFile, const std::string& nBits) {
  int bits = 1;
  try {
    size_t used = 0;
    bits = std::stoi(nBits, &used);
    if (used != nBits.size()) bits = 1;
  } catch (...) {
    bits = 1;
  }
  return convert_doc(fs::path(tcInputFile), fs::path(tcOutputFile), bits);
}

// shown_as is the name the user knows when tcInputFile is a work copy; it is used in the message
// and in the failure text, and when empty the input's own name serves. m_failure is filled after
// the converter has run and failed, so a file refused as unprintable leaves it empty.
bool DocPrint::convert_doc(const fs::path& tcInputFile, const fs::path& tcOutputFile, int nBits,
                           const fs::path& shown_as) {
  // Both paths must name a place without reference to the current
  // directory (the program never moves it, so nothing to remember here).
  if (tcInputFile.empty() || tcOutputFile.empty() || !tcInputFile.is_absolute() || !tcOutputFile.is_absolute())
    return false;
  if (nBits <= 0) nBits = 1;
  m_failure.clear();

  if (!isdocumentprintable(tcInputFile)) {
    const std::string blanks(26, ' ');
    platform::Message box;
    box.icon = platform::Icon::Information;
    box.buttons = platform::Buttons::Ok;
    box.title = " THIS MESSAGE WILL DISAPPEAR IN 10 SECONDS";
    box.text = platform::message_lines({
        " Unable to create an image version of this file:",
        "   \"" + (shown_as.empty() ? tcInputFile : shown_as).string() + "\"  ",
        "",
        "   HELPFUL HINT: Install the application (or viewer) ",
        blanks + "associated with the file type \"" + upper(ext_of(tcInputFile)) + "\",  ",
        blanks + "then the conversion can be completed. ",
    });
    box.timeout = std::chrono::seconds(10);
    m_ui.message_box(box);
    return false;
  }

  const std::string switch_text = getprtrs();
  // The text before the separator is the default printer, the text after it the converter's. With
  // ";;;" the separator is at 0 and both are empty; with no separator the whole text is the
  // default.
  const size_t sep = switch_text.find(";;;");
  const std::string old_default = switch_text.substr(0, sep);
  const std::string converter_printer = sep == std::string::npos ? "" : switch_text.substr(sep + 3);
  putprint(converter_printer);

  const std::string options = "-b " + std::to_string(nBits) + " -r 300x300";
  const std::string ext = upper(ext_of(tcInputFile));
  bool ok = false;
  std::string why;
  // Workbooks of these two extensions get a second try: "-E 0" converts by the print layout, and
  // if that fails "-E 2" puts each sheet whole on one page. Neither string carries nBits. The
  // first reason is cleared, so a double failure reports the second.
  if (ext == "XLS" || ext == "XL5") {
    ok = m_converter(tcInputFile, tcOutputFile, "-E 0", why);
    if (!ok) {
      why.clear();
      ok = m_converter(tcInputFile, tcOutputFile, "-E 2", why);
    }
  } else {
    ok = m_converter(tcInputFile, tcOutputFile, options, why);
  }
  // The converter saw the work copy's path, so the text is rewritten to the shown file name; the
  // output path is left standing.
  if (!ok) m_failure = naming_document(why, tcOutputFile, (shown_as.empty() ? tcInputFile : shown_as).filename().string());

  putprint(old_default);
  return ok;
}

}  // namespace imaging
