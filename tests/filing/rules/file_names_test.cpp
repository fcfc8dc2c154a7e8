/*
 * Checks how a swept file's name is split into drawer, folder, title, stored name and type, and
 * how a name is cleaned of blanks and leading underscores. Splitting and groomed_name work on
 * strings alone. groom_filename also renames on disk, so its cases run in a fresh temporary
 * directory and compare what is left there.
 */
#include <gtest/gtest.h>

#include "filing/file_names.h"
#include "filing/groom_filename.h"

#include <algorithm>

#include "test_support/temp_dir.h"

using test_support::read_file;
using test_support::TempDir;

// Names split at each plus and need three pieces to be filed. In A+B+C+D.pdf the title is the
// third piece, C, and the type comes from the end of the whole name, giving C.pdf. With fewer
// pieces the whole name is the title. A blank drawer or folder turns both into UNKNOWN, yet the
// third piece still serves as title.
TEST(GetNames, DrawerFolderAndTitleFromTheName) {
  struct Case {
    const char *name, *drawer, *folder, *title, *docname, *ext;
  } cases[] = {
      {"ACME+INVOICES+March.pdf", "ACME", "INVOICES", "March.pdf", "March.pdf", "PDF"},
      {"acme corp + invoices + March bill.pdf", "ACME CORP", "INVOICES", "March bill.pdf", "March bill.pdf", "PDF"},
      {"A+B+C+D.pdf", "A", "B", "C", "C.pdf", "PDF"},  // the stored name keeps the type
      {"A+B+C+D+E.Tif", "A", "B", "C", "C.Tif", "TIF"},
      {"A+B+C+D", "A", "B", "C", "C", ""},
      {"INVOICE.pdf", "UNKNOWN", "UNKNOWN", "INVOICE.pdf", "INVOICE.pdf", "PDF"},
      {"A+B.pdf", "UNKNOWN", "UNKNOWN", "A+B.pdf", "A+B.pdf", "PDF"},
      {"A+B+", "UNKNOWN", "UNKNOWN", "A+B+", "A+B+", ""},  // an empty last piece does not count
      {"A++x.pdf", "UNKNOWN", "UNKNOWN", "x.pdf", "x.pdf", "PDF"},
      {"+B+x.pdf", "UNKNOWN", "UNKNOWN", "x.pdf", "x.pdf", "PDF"},
      {"A+ +x+y.pdf", "UNKNOWN", "UNKNOWN", "x", "x.pdf", "PDF"},
      {"A+B++", "A", "B", "", "", ""},
      {"müller+akten+Brief.doc", "MÜLLER", "AKTEN", "Brief.doc", "Brief.doc", "DOC"},
      {"README", "UNKNOWN", "UNKNOWN", "README", "README", ""},
  };
  for (const auto& c : cases) {
    auto n = filing::get_names(c.name);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n.drawer, c.drawer);
    EXPECT_EQ(n.folder, c.folder);
    EXPECT_EQ(n.title, c.title);
    EXPECT_EQ(n.docname, c.docname);
    EXPECT_EQ(n.ext, c.ext);
  }
  // Unlike get_names, this keeps the pluses after the second one: X+Y+A+B.pdf gives A+B.pdf.
  EXPECT_EQ(filing::title_after_second_plus("X+Y+Report.pdf"), "Report.pdf");
  EXPECT_EQ(filing::title_after_second_plus("X+Y+A+B.pdf"), "A+B.pdf");
  EXPECT_EQ(filing::title_after_second_plus("X+Report.pdf"), "X+Report.pdf");
  EXPECT_EQ(filing::title_after_second_plus("Report.pdf"), "Report.pdf");
}

// Outer blanks go before the leading underscores do, so the blank that the underscore hides in "_
// scan.pdf" stays.
TEST(GroomFilename, CleanedNames) {
  struct Case {
    const char *given, *clean;
  } cases[] = {
      {"  scan .pdf", "scan.pdf"}, {"__scan_01.tif", "scan_01.tif"}, {"_ scan.pdf", " scan.pdf"},
      {"scan.pdf", "scan.pdf"},    {"README", "README"},             {"  README  ", "README"},
      {"___", ""},                 {"a.b .pdf", "a.b.pdf"},          {"_a.pdf", "a.pdf"},
      {"x. pdf", "x. pdf"},        {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(filing::groomed_name(c.given), c.clean) << '"' << c.given << '"';
}

namespace {

// Sorted because directory_iterator gives no fixed order; the expected lists must be in byte order
// too.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(GroomFilename, RenamesInPlaceAndNeverLosesAFile) {
  struct Case {
    const char* what;
    std::vector<std::string> present;  // files in the sweep directory beforehand
    const char* given;
    const char* result;
    std::vector<std::string> after;
  } cases[] = {
      {"blanks around the stem", {"  scan .pdf"}, "  scan .pdf", "scan.pdf", {"scan.pdf"}},
      {"leading underscores", {"__scan_01.tif"}, "__scan_01.tif", "scan_01.tif", {"scan_01.tif"}},
      {"clean already", {"scan.pdf"}, "scan.pdf", "scan.pdf", {"scan.pdf"}},
      {"cleaned name taken", {"_a.pdf", "a.pdf"}, "_a.pdf", "_a.pdf", {"_a.pdf", "a.pdf"}},
      {"only underscores", {"___"}, "___", "___", {"___"}},
      {"would become hidden", {"_.pdf"}, "_.pdf", "_.pdf", {"_.pdf"}},
      {"not there", {"other.pdf"}, "__gone.pdf", "gone.pdf", {"other.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    // Each file holds its own name as content, which lets the loop below tell where a renamed file
    // came from.
    for (const auto& f : c.present) d.write(f, f);
    // A missing file still yields its cleaned name, gone.pdf. A clash, or a result that is empty
    // or starts with a dot, yields the given name and leaves the disk alone.
    EXPECT_EQ(filing::groom_filename(d.path().string() + "/", c.given), c.result);
    EXPECT_EQ(names_in(d.path()), c.after);
    for (const auto& f : c.after) {
      // Every file still holds what it held: a renamed one its old name's bytes.
      std::string bytes = read_file(d / f);
      EXPECT_TRUE(std::find(c.present.begin(), c.present.end(), bytes) != c.present.end()) << f;
    }
  }
  // The directory may come without its trailing separator.
  TempDir d;
  d.write("_x.tif", "x");
  EXPECT_EQ(filing::groom_filename(d.path().string(), "_x.tif"), "x.tif");
  EXPECT_TRUE(std::filesystem::exists(d / "x.tif"));
}
