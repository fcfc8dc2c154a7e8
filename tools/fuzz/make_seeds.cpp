// Writes seed inputs for the fuzz targets into <dir>/{xls,mdb,text,accounting}:
// files of the kinds users hand us, made by the test fixtures' writers
// (python3-xlwt for XLS, our Jet 4 writer for MDB) and, where it is
// installed, LibreOffice (an XLS of its own from a CSV).
//   fuzz_seeds <dir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "fixture_office/mdb_writer.h"
#include "fixture_office/xls_writer.h"
#include "platform/accounting/messages.h"

namespace fs = std::filesystem;
namespace fo = fixture_office;
namespace acc = platform::accounting;

namespace {

// The stream is a temporary, so the file is closed when the statement ends; xls_seeds counts on
// this, since LibreOffice reads its CSV right after. Binary mode keeps \r\n and \n as given.
void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

void mdb_seeds(const fs::path& dir) {
  fo::MdbTableSpec drawers;
  drawers.columns = {{"DRAWERID", fo::MdbType::Text}, {"KEY_ID", fo::MdbType::Long}, {"FIELD1", fo::MdbType::Text},
                     {"AMOUNT", fo::MdbType::Money}, {"OPENED", fo::MdbType::Date}, {"NOTE", fo::MdbType::Memo}};
  // The day is one digit after a fixed 0, so i % 9 + 1 keeps it within 01 to 09: i = 8 gives 09
  // and i = 9 starts again at 01. The memo grows from 5 characters at i = 0 to 60 at i = 11.
  for (int i = 0; i < 12; ++i)
    drawers.rows.push_back({"Drawer " + std::to_string(i), std::to_string(1000 + i), "Smith, J.", "12.50",
                            "2024-03-0" + std::to_string(i % 9 + 1), "memo " + std::string(size_t(i * 5), 'm')});
  drawers.rows.push_back({"Nulls", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  drawers.deleted = {2, 7};
  fo::write_mdb(dir / "drawers.mdb", drawers);
  fo::MdbTableSpec small;
  small.columns = {{"DRAWERID", fo::MdbType::Text}};
  small.rows = {{"A"}};
  fo::write_mdb(dir / "small.mdb", small);
  // A copy of the 13 rows above, to which 300 are added, 313 in all. The deletion marks are copied
  // too and have to be cleared for a table without deleted rows.
  fo::MdbTableSpec many = drawers;
  many.deleted.clear();
  for (int i = 0; i < 300; ++i) many.rows.push_back({"More " + std::to_string(i), std::to_string(i), "x", "1.00", "2023-12-31", "n"});
  fo::write_mdb(dir / "pages.mdb", many);
}

void xls_seeds(const fs::path& dir) {
  fo::write_xls(dir / "drawers.xls", {{std::string("DRAWERID"), std::string("FIELD1"), std::string("AMOUNT"), std::string("OPENED"), std::string("OK")},
                                      {std::string("Drawer 1"), std::string("Smith"), 12.5, fo::XlsDate{2024, 3, 4}, true},
                                      {std::string("Dräwer 2"), fo::XlsEmpty{}, -3.0, fo::XlsDate{1999, 12, 31}, false}});
  fo::write_xls(dir / "one.xls", {{std::string("A")}});
  // LibreOffice's own XLS, from a CSV.
  const fs::path csv = dir / "lo.csv";
  put(csv, "DRAWERID,FIELD1,AMOUNT\nDrawer 1,Smith,12.5\nDrawer 2,\"Jones, A\",7\n");
  // HOME points into the seed directory so that LibreOffice keeps its profile there and not in the
  // user's home; the end of this function clears it away. The cd makes lo.xls land beside the CSV,
  // as no output directory is named.
  const std::string cmd = "cd '" + dir.string() + "' && HOME='" + dir.string() +
                          "' soffice --headless --convert-to xls:\"MS Excel 97\" lo.csv >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::cerr << "no LibreOffice seed\n";
  fs::remove(csv);
  std::error_code ec;
  fs::remove_all(dir / ".config", ec);
  fs::remove_all(dir / ".cache", ec);
}

void text_seeds(const fs::path& dir) {
  // Both records have five fields. In the second, the doubled quotes read as say "hi", and the
  // second and last fields are empty.
  put(dir / "comma.txt", "Drawer 1,Smith,\"Jones, A\",12.50,20240304\r\nDrawer 2,,\"say \"\"hi\"\"\",7,\r\n");
  put(dir / "tab.txt", "Drawer 1\tSmith\t12.50\nDrawer 2\t\t7\n");
  put(dir / "listtype.txt", "Drawer 1\nSmith\n\"\"\n12.50\n\nDrawer 2\nJones\n\n");
  // The literal is split because a hex escape takes in every hex digit that follows: unsplit, the
  // D of Dräwer would join \xBF.
  put(dir / "bom.txt", "\xEF\xBB\xBF" "Dräwer 1,Müller\n");
}

void accounting_seeds(const fs::path& dir) {
  acc::ResponseSet set;
  acc::Response r;
  r.type = 1015;
  acc::Element customer{"customer", "", "", false, {}};
  customer.children.push_back({"ListID", "80000001", "", false, {}});
  customer.children.push_back({"Balance", "7.6", "number", false, {}});
  customer.children.push_back({"TimeModified", "2024-03-04T09:30:00", "datetime", false, {}});
  customer.children.push_back({"IsActive", "true", "bool", false, {}});
  customer.children.push_back({"Phone", "", "", true, {}});
  acc::Element addr{"BillAddress", "", "", false, {}};
  addr.children.push_back({"City", "Springfield", "", false, {}});
  // push_back copies, so City has to be in addr before this line.
  customer.children.push_back(addr);
  r.entries = {customer, customer};
  set.responses.push_back(r);
  put(dir / "response.xml", acc::response_xml(set));
  acc::Response bad;
  bad.status_code = 3100;
  bad.status_message = "The name \"x\" of the list element is already in use.";
  put(dir / "refused.xml", acc::response_xml({{bad}}));
  acc::RequestSet req;
  req.queries.push_back({acc::ListKind::Vendor, {1980, 1, 1, 0, 0, 1}, {2026, 3, 4, 9, 30, 0}});
  put(dir / "request.xml", acc::request_xml(req));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds <dir>\n";
    return 2;
  }
  // Absolute because xls_seeds changes into the directory and then uses the same path as HOME: a
  // relative one would be looked up under itself.
  const fs::path root = fs::absolute(argv[1]);
  // An ofstream makes no directories, so all four are made before the first writer runs.
  for (const char* sub : {"xls", "mdb", "text", "accounting"}) fs::create_directories(root / sub);
  mdb_seeds(root / "mdb");
  xls_seeds(root / "xls");
  text_seeds(root / "text");
  accounting_seeds(root / "accounting");
  return 0;
}
