// `xbase check` as an operator runs it: text holding NUL bytes is warned of.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "test_support/command.h"
#include "test_support/temp_dir.h"
#include "xbase/table.h"

namespace {

using test_support::TempDir;

// Hands back the tool's output and error text as one string and its exit status through `status`.
// The path is put in single quotes for the shell, so it must not contain one.
std::string xbase_check(const std::string& file, int& status) {
  const test_support::CommandRun r = test_support::run_command(std::string(XBASE_TOOL) + " check '" + file + "' 2>&1");
  status = r.status;
  return r.out;
}

TEST(XbaseCheck, WarnsOfNulBytesInText) {
  TempDir dir;
  const auto path = dir / "folders.dbf";
  {
    xbase::FieldSpec raw{"RAW", xbase::FieldType::Char, 6};
    raw.binary = true;
    auto t = xbase::Table::create(path, {{"FOLDERID", xbase::FieldType::Char, 12}, raw});
    // The explicit lengths keep the NUL bytes, at which a plain literal would end.
    t->append({{"FOLDERID", std::string("PLAIN")}, {"RAW", std::string("a\0b", 3)}});  // binary: no text
    t->append({{"FOLDERID", std::string("J\0O\0S\0", 6)}});
  }
  int status = -1;
  const std::string out = xbase_check(path.string(), status);
  EXPECT_EQ(status, 0) << out;  // a warning, not damage
  EXPECT_NE(out.find("warning: " + path.string() + ": record 2, field FOLDERID: the stored text holds a NUL byte"),
            std::string::npos)
      << out;
  // The count of one shows that the NUL in RAW of record 1 drew no warning, because that column is
  // binary.
  EXPECT_NE(out.find(": OK, 1 warnings"), std::string::npos) << out;
}

}  // namespace
