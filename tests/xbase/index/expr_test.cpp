// Key and FOR expressions: values, static widths, the file room's own keys,
// errors, and the sortable key forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "index_support.h"
#include "xbase/expr.h"

using namespace xbase;
using xbase_test::Col;
using xbase_test::make_schema;
using xbase_test::Rows;

namespace {

// Parses key and FOR expressions against schemas built in code and compares their values and
// widths with expected ones, on rows encoded in memory. The later tests turn to key bytes:
// sortable_key makes them from a value, and its byte order must follow the order of the values.
// KeyReader makes them straight from a record and must give what evaluating the expression and
// calling sortable_key gives. Byte 0 of a record is its deletion flag, which several tests set by
// hand after the row is added.
Schema sample_schema() {
  return make_schema({{"FOLDERID", FieldType::Char, 20},
                      {"ACCOUNTID", FieldType::Char, 30},
                      {"GROUPID", FieldType::Numeric, 4},
                      {"WKFID", FieldType::Integer, 4},
                      {"WKFSEQ", FieldType::Numeric, 4},
                      {"NAME", FieldType::Char, 20},
                      {"AMOUNT", FieldType::Currency, 8},
                      {"DUE", FieldType::Date, 8},
                      {"STAMP", FieldType::DateTime, 8},
                      {"FLAG", FieldType::Logical, 1},
                      {"PRICE", FieldType::Double, 8, 2},
                      {"CONTACT_TY", FieldType::Integer, 4, 0, "contact_type_id"}});
}

// The order of the members matters: rows is built from schema, and r is set by adding a record to
// rows, so each needs the ones above it to be initialised already.
struct Fixture {
  Schema schema = sample_schema();
  Rows rows{schema};
  // The record number of the one row, 1. Each value has to be of the type its field takes, such as
  // double for Numeric and int64_t for Integer. Currency counts ten-thousandths, so 125000 is
  // 12.5.
  uint32_t r = rows.add({{"FOLDERID", std::string("  ab  ")},
                         {"ACCOUNTID", std::string("CD")},
                         {"GROUPID", 7.0},
                         {"WKFID", int64_t(7)},
                         {"WKFSEQ", 1.0},
                         {"NAME", std::string("M\xFCller")},  // cp1252 u-umlaut
                         {"AMOUNT", Currency{125000}},
                         {"DUE", Date{2024, 1, 31}},
                         {"STAMP", DateTime{Date{2024, 1, 31}, (13 * 3600 + 45 * 60 + 1) * 1000}},
                         {"FLAG", true},
                         {"PRICE", 3.14159},
                         {"CONTACT_TY", int64_t(42)}});
};

}  // namespace

TEST(Expr, ValuesAndWidths) {
  Fixture f;
  struct Case {
    std::string expr;
    Value want;
    // The width comes from the expression and not from the row, as an index needs one key length
    // for all records. ALLTRIM(folderid)+" "+ALLTRIM(accountid) has 20 + 1 + 30 = 51, though its
    // value here is 5 characters long.
    int width;  // -1: not checked
  };
  // The minus joins texts but moves the left side's trailing blanks to the end: 4 + 2 characters,
  // then 44 blanks, make 50. STR fills with stars when the whole part does not fit, but first
  // gives up decimals: 3.142 in 4 places becomes 3.14. It rounds 2.5 up to 3, and -0.4 to 0
  // without a sign. The remainder takes the sign of the divisor, so -7 % 5 is 3. A single =
  // ignores trailing blanks but does not accept a mere prefix, while == counts the blanks that
  // fill the field.
  const Case cases[] = {
      // the file room's own keys
      {"ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", std::string("ab CD"), 51},
      {"ALLTRIM(folderid)+STR(groupid,4)", std::string("ab   7"), 24},
      {"STR(wkfid,4)+STR(wkfseq,4)", std::string("   7   1"), 8},
      {"UPPER(name)", std::string("M\xDCLLER") + std::string(14, ' '), 20},
      {"LOWER(LEFT(name,3))", std::string("m\xFCl"), 3},
      // text operators and functions
      {"folderid-accountid", std::string("  abCD") + std::string(44, ' '), 50},
      {"TRIM(folderid)+'|'", std::string("  ab|"), 21},
      {"LTRIM(folderid)", std::string("ab") + std::string(16, ' '), 20},
      {"RIGHT(ALLTRIM(folderid),1)", std::string("b"), 1},
      {"SUBSTR(name,2,3)", std::string("\xFCll"), 3},
      {"SUBSTR(name,18)", std::string("   "), 3},
      {"PADL(ALLTRIM(accountid),5,'0')", std::string("000CD"), 5},
      {"PADR(ALLTRIM(accountid),4)", std::string("CD  "), 4},
      {"PADC('ab',6,'*')", std::string("**ab**"), 6},
      {"IIF(flag,'yes','no')", std::string("yes"), 3},
      {"DTOS(due)", std::string("20240131"), 8},
      {"TTOC(stamp,1)", std::string("20240131134501"), 14},
      {"TTOC(stamp)", std::string("01/31/2024 01:45:01 PM"), 22},
      {"STR(price,6,2)", std::string("  3.14"), 6},
      {"STR(12345,3)", std::string("***"), 3},
      {"STR(2.5)", std::string("         3"), 10},
      {"STR(-0.4,3)", std::string("  0"), 3},
      {"STR(price,4,3)", std::string("3.14"), 4},
      {"SUBS(name,1,1)+ALLT(folderid)", std::string("Mab"), 21},  // four-letter names
      {"a.folderid = '  ab'", true, 1},
      // numbers and dates
      {"VAL('  12.5abc')", 12.5, -1},
      {"groupid*2+wkfid", 21.0, -1},
      {"-groupid % 5", 3.0, -1},
      {"amount", Currency{125000}, -1},
      {"due+1", Date{2024, 2, 1}, -1},
      {"due-due", 0.0, -1},
      {"YEAR(due)*100+MONTH(due)", 202401.0, -1},
      {"contact_type_id", int64_t(42), 4},
      // logic and comparisons (trailing blanks do not count)
      {"name = 'M\xFCller'", true, -1},
      {"name == 'M\xFCller'", false, -1},
      {"'abc' = 'ab'", false, -1},
      {"'ab' $ folderid .AND. !EMPTY(name)", true, -1},
      {".NOT. flag .OR. wkfid > 6", true, -1},
      {"EMPTY(SPACE(3)) .AND. LEN(name) = 20", true, -1},
      {"BETWEEN(groupid, 1, 7)", true, -1},
      {"DELETED()", false, -1},
      {"ISNULL(.NULL.) .AND. NVL(.NULL., 5) = 5", true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expr);
    Expr e = Expr::parse(c.expr, f.schema);
    // Both sides are of type Value, so the kind must match as well as the amount: groupid*2+wkfid
    // has to give the double 21.0 and contact_type_id the integer 42.
    EXPECT_EQ(e.evaluate(f.rows.raw(f.r).data()), c.want);
    if (c.width >= 0) {
      EXPECT_EQ(e.width(), c.width);
    }
  }
  // The same row now carries the deletion mark; the DELETED() case in the table above needed it
  // unset, so this has to come after the loop.
  f.rows.raw(f.r)[0] = '*';
  EXPECT_TRUE(Expr::parse("DELETED()", f.schema).matches(f.rows.raw(f.r).data()));
  EXPECT_FALSE(Expr::parse("!DELETED()", f.schema).matches(f.rows.raw(f.r).data()));
}

TEST(Expr, RejectsWhatItCannotEvaluate) {
  Schema s = sample_schema();
  // All of these must fail in parse, before any record is seen: unknown names, mismatched types,
  // an open bracket or quote, empty text, missing operands or arguments, and AND without its dots.
  for (const char* bad : {"nosuch", "FOO(name)", "name + 1", "UPPER(groupid)", "(name", "name = 1",
                          "IIF(name, 1, 2)", "'unterminated", "", "STR(groupid,4) +", "TTOC(stamp, groupid)",
                          "PADR(name)", "flag AND flag"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Expr::parse(bad, s), Error);
  }
}

TEST(Expr, BlankRecordsAndNull) {
  Schema s = sample_schema();
  Rows rows(s);
  uint32_t r = rows.add({});
  EXPECT_TRUE(Expr::parse("EMPTY(due) .AND. EMPTY(folderid) .AND. EMPTY(groupid)", s).matches(rows.raw(r).data()));
  // A blank date gives eight blanks and not an empty text, so it keeps the width of DTOS.
  EXPECT_EQ(Expr::parse("DTOS(due)", s).evaluate(rows.raw(r).data()), Value(std::string(8, ' ')));
  // Comparing with null gives no true result, and as a filter that means the row does not match.
  EXPECT_FALSE(Expr::parse(".NULL. = 1", s).matches(rows.raw(r).data()));
}

TEST(SortableKey, OrderOfBytesFollowsOrderOfValues) {
  // Takes values in strictly rising order and compares neighbours, so two equal keys fail as well
  // as two in the wrong order.
  auto sorted_by_bytes = [](ExprType t, const std::vector<Value>& ascending, int len) {
    for (size_t i = 1; i < ascending.size(); ++i) {
      std::string a = sortable_key(t, ascending[i - 1], len), b = sortable_key(t, ascending[i], len);
      // The size is asserted first because memcmp reads len bytes from both keys.
      ASSERT_EQ(a.size(), size_t(len));
      EXPECT_LT(std::memcmp(a.data(), b.data(), size_t(len)), 0) << "at " << i;
    }
  };
  // Covers both signs, zero, and very large and very small magnitudes. Among negative numbers the
  // larger magnitude must sort first, the reverse of how their raw bytes compare.
  sorted_by_bytes(ExprType::Numeric, {-1e300, -1e10, -2.5, -1.0, -1e-300, 0.0, 1e-300, 1.0, 2.5, 1e10, 1e300}, 8);
  sorted_by_bytes(ExprType::Integer, {int64_t(INT32_MIN), int64_t(-1), int64_t(0), int64_t(1), int64_t(INT32_MAX)}, 4);
  sorted_by_bytes(ExprType::Currency, {Currency{-50000}, Currency{0}, Currency{1}, Currency{99999999}}, 8);
  // An empty date has to sort before every real one, here before the end of 1899.
  sorted_by_bytes(ExprType::Date, {Date{}, Date{1899, 12, 31}, Date{2000, 1, 1}, Date{2000, 1, 2}}, 8);
  sorted_by_bytes(ExprType::DateTime, {DateTime{}, DateTime{Date{2000, 1, 1}, 0}, DateTime{Date{2000, 1, 1}, 1000},
                                       DateTime{Date{2000, 1, 2}, 0}}, 8);
  sorted_by_bytes(ExprType::Logical, {false, true}, 1);
  // exact forms other engines write
  EXPECT_EQ(sortable_key(ExprType::Integer, int64_t(1), 4), std::string("\x80\x00\x00\x01", 4));
  // As a big-endian double, 1.0 is 3F F0 and six zero bytes; setting the top bit makes it BF F0.
  // The explicit length is needed because the literal contains NULs.
  EXPECT_EQ(sortable_key(ExprType::Numeric, 1.0, 8), std::string("\xBF\xF0\x00\x00\x00\x00\x00\x00", 8));
  // The two zeros are equal but differ in their sign bit; with different keys, a search for 0
  // would miss rows that store -0.0.
  EXPECT_EQ(sortable_key(ExprType::Numeric, -0.0, 8), sortable_key(ExprType::Numeric, 0.0, 8));
  // 12345 is 0x3039, stored high byte first with the sign bit flipped, so that positive amounts
  // sort after negative ones.
  EXPECT_EQ(sortable_key(ExprType::Currency, Currency{12345}, 8), std::string("\x80\0\0\0\0\0\x30\x39", 8));
  // -1 is all FF bytes in two's complement, and flipping the sign bit gives 7F, just below the 80
  // that zero starts with.
  EXPECT_EQ(sortable_key(ExprType::Currency, Currency{-1}, 8), std::string("\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  // A plain number given for a currency key is scaled by 10000 first, so 1.2345 finds the amount
  // stored as 12345.
  EXPECT_EQ(sortable_key(ExprType::Currency, 1.2345, 8), sortable_key(ExprType::Currency, Currency{12345}, 8));
  // A date's key is that of its Julian day number taken as a number; 1 January 2000 is day
  // 2451545.
  EXPECT_EQ(sortable_key(ExprType::Date, Date{2000, 1, 1}, 8), sortable_key(ExprType::Numeric, 2451545.0, 8));
  // Text is filled with blanks or cut to reach exactly the length asked for.
  EXPECT_EQ(sortable_key(ExprType::Char, std::string("ab"), 4), "ab  ");
  EXPECT_EQ(sortable_key(ExprType::Char, std::string("abcdef"), 4), "abcd");
  EXPECT_THROW(sortable_key(ExprType::Date, std::string("x"), 8), Error);
}

// Keys read straight from the record's bytes against the keys of the
// evaluated expression, on rows chosen for the edges: blank fields, text
// that fills its field, leading and inner blanks, letters outside ASCII,
// numbers too wide for STR(), negative and extreme integers, dates stored
// wrong; each at the expression's own key length, cut short and padded.
TEST(KeyReader, ReadsTheKeysTheExpressionGives) {
  // The code page decides which bytes above 0x7F are letters and what their other case is, so the
  // same bytes are tried under three of them.
  for (uint16_t codepage : {uint16_t(1252), uint16_t(1251), uint16_t(437)}) {
    Schema s = make_schema({{"FOLDERID", FieldType::Char, 20},
                            {"ACCOUNTID", FieldType::Char, 30},
                            {"GROUPID", FieldType::Numeric, 4},
                            {"WKFID", FieldType::Integer, 4},
                            {"RATE", FieldType::Numeric, 9, 3},
                            {"NAME", FieldType::Char, 20},
                            {"AMOUNT", FieldType::Currency, 8},
                            {"DUE", FieldType::Date, 8},
                            {"STAMP", FieldType::DateTime, 8},
                            {"PRICE", FieldType::Double, 8, 2},
                            {"FLAG", FieldType::Logical, 1},
                            {"NOTES", FieldType::Memo, 4}},
                           codepage);
    Rows rows(s);
    rows.add({});
    rows.add({{"FOLDERID", std::string("  ab  c ")},
              {"ACCOUNTID", std::string("CD")},
              {"GROUPID", 7.0},
              {"WKFID", int64_t(-7)},
              {"RATE", -12.5},
              {"NAME", std::string("M\xFCller \xE0\xC0\x9A\xFF")},
              {"AMOUNT", Currency{-125000}},
              {"DUE", Date{2024, 2, 29}},
              {"STAMP", DateTime{Date{1999, 12, 31}, 86399999}},
              {"PRICE", -0.0},
              {"FLAG", true}});
    rows.add({{"FOLDERID", std::string("12345678901234567890")},
              {"ACCOUNTID", std::string(30, 'z')},
              {"GROUPID", 9999.0},
              {"WKFID", int64_t(INT32_MIN)},
              {"RATE", 99999.999},
              {"NAME", std::string("abcdefghijklmnopqrst")},
              {"PRICE", 1e300}});
    rows.add({{"WKFID", int64_t(INT32_MAX)}, {"NAME", std::string("   ")}, {"GROUPID", -999.0}});
    // Stored wrong: a number that is no number, a date that is no date,
    // a NUL inside text.
    {
      // The reference points into the row store and would dangle if another row were added while
      // it is in use; the remaining writes all go to this one row.
      auto& r = rows.raw(rows.add({{"NAME", std::string("x")}}));
      const Field& g = s.fields[size_t(s.index_of("GROUPID"))];
      // Written over the encoded field by hand, filling its four bytes exactly.
      std::memcpy(r.data() + g.offset, "12x4", 4);
      const Field& d = s.fields[size_t(s.index_of("DUE"))];
      // Eight digits, but month 13 and day 41.
      std::memcpy(r.data() + d.offset, "20231341", 8);
      const Field& n = s.fields[size_t(s.index_of("NAME"))];
      // The NUL replaces the second byte, so text follows it up to the field's end and the key
      // must not stop there.
      r[n.offset + 1] = 0;
      r[0] = '*';
    }
    struct Case {
      const char* expr;
      bool direct;  // read straight from the bytes
    };
    // The table pins both sides: an expression marked false must be turned down by the reader. If
    // the reader learns to handle one of those, its entry here has to change as well.
    const Case cases[] = {
        {"folderid", true},
        {"name", true},
        {"UPPER(name)", true},
        {"LOWER(name)", true},
        {"UPPER(ALLTRIM(name))", true},
        {"ALLTRIM(folderid)+\" \"+ALLTRIM(accountid)", true},
        {"TRIM(folderid)+'|'+LTRIM(folderid)", true},
        {"RTRIM(UPPER(folderid)+name)", true},
        {"STR(groupid,4)", true},
        {"STR(wkfid)", true},
        {"STR(rate,10,2)+STR(price,6,1)", true},
        {"STR(amount,12,4)", true},
        {"STR(groupid,2)", true},
        {"ALLTRIM(folderid)+STR(groupid,4)", true},
        {"DTOS(due)", true},
        {"DTOS(stamp)+UPPER(name)", true},
        {"wkfid", true},
        {"groupid", true},
        {"rate", true},
        {"amount", true},
        {"price", true},
        {"due", true},
        {"stamp", true},
        {"flag", true},
        {"SUBSTR(name,2,3)", false},
        {"PADR(ALLTRIM(accountid),4)", false},
        {"IIF(flag,name,folderid)", false},
        {"folderid-accountid", false},
        {"STR(groupid+1,4)", false},
        {"notes", false},
        {"UPPER(notes)", false},
        {"wkfid+1", false},
    };
    for (const Case& c : cases) {
      const Expr e = Expr::parse(c.expr, s);
      // The length the expression itself calls for; 3 less cuts the key, and 240 pads it.
      const int natural = key_length_for(e);
      for (int keylen : {natural, natural - 3, 240}) {
        // A natural length of 3 or less would drop to zero or below when shortened. Keys other
        // than text have a fixed form, so they are tried at their natural length alone.
        if (keylen <= 0 || (e.type() != ExprType::Char && keylen != natural)) continue;
        SCOPED_TRACE(std::string(c.expr) + " cp " + std::to_string(codepage) + " key length " +
                     std::to_string(keylen));
        const KeyReader reader(e, e.type(), keylen);
        ASSERT_EQ(reader.ok(), c.direct);
        // A reader that is not ok has no key to give; for such expressions the test ends with the
        // refusal itself.
        if (!reader.ok()) continue;
        for (uint32_t r = 1; r <= rows.record_count(); ++r) {
          const uint8_t* rec = rows.raw(r).data();
          // Starting with some text shows that append_key adds to the string and leaves what was
          // there.
          std::string key = "prefix";
          reader.append_key(rec, key);
          // Evaluation is the reference. For the row with badly stored fields no particular key is
          // demanded, just that both ways agree on it.
          EXPECT_EQ(key, "prefix" + sortable_key(e.type(), e.evaluate(rec), keylen)) << "record " << r;
        }
      }
    }
  }
}

// DELETED() and its negation, as FOR clauses, on present, deleted and
// oddly flagged rows.
TEST(KeyReader, DeletedFiltersMatchAsEvaluated) {
  Schema s = make_schema({{"NAME", FieldType::Char, 10}});
  Rows rows(s);
  // The rows are blank but for the flag byte: not deleted, deleted, and two values that are
  // neither mark.
  for (uint8_t flag : {uint8_t(' '), uint8_t('*'), uint8_t('X'), uint8_t(0)}) rows.raw(rows.add({}))[0] = flag;
  // The same filter in several spellings, including the four-letter name and a form that is more
  // than a plain negation.
  for (const char* text : {"DELETED()", "!DELETED()", ".NOT. DELETED()", "DELE()", "!DELETED() .AND. .T."}) {
    const Expr e = Expr::parse(text, s);
    for (uint32_t r = 1; r <= rows.record_count(); ++r) {
      const uint8_t* rec = rows.raw(r).data();
      const Value v = e.evaluate(rec);
      // What an odd flag should mean is left open; matches must simply agree with evaluate. The
      // flag is printed as a number because 0 would not show as a character.
      EXPECT_EQ(e.matches(rec), std::get<bool>(v)) << text << " on flag " << int(rec[0]);
    }
  }
}
