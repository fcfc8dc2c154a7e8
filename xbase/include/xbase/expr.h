#pragma once
// Key and FOR expressions of index tags: the text stored with each tag,
// parsed once against a table's schema and then evaluated against raw
// records (deletion flag first, text in the table's code page).
//
// Covered: field names (short or long), literals ("x", 'x', [x], numbers,
// .T./.F., .NULL.), + - * / % on numbers, + and - on text (- moves the left
// side's trailing blanks to the end), date +/- days, comparisons
// (= == <> # != < <= > >= $), .AND. .OR. .NOT. !, and the functions
// UPPER LOWER ALLTRIM TRIM RTRIM LTRIM LEFT RIGHT SUBSTR PADR PADL PADC STR VAL
// DTOS TTOC TTOD DELETED EMPTY IIF LEN SPACE REPLICATE CHR ASC INT ABS ROUND
// YEAR MONTH DAY ISNULL NVL BETWEEN. Function names may be shortened to four
// letters, as in the original language.
//
// Text comparisons compare whole values, trailing blanks not counting
// ("AB " = "AB" is true, "ABC" = "AB" is false); == lets trailing blanks
// count. A comparison with .NULL. is .NULL., which a FOR clause treats as
// false.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/record.h"

namespace xbase {

// Result type of an expression; also the key type of a tag.
enum class ExprType : char {
  Char = 'C',
  Numeric = 'N',
  Integer = 'I',   // a bare integer field: 4-byte keys
  Currency = 'Y',
  Date = 'D',
  DateTime = 'T',
  Logical = 'L',
  Null = '0',      // the literal .NULL.
};

// Source of memo text for expressions that name memo fields.
class MemoSource {
 public:
  virtual ~MemoSource() = default;
  virtual std::string read_memo(const Field& f, MemoRef ref) = 0;  // raw memo bytes
};

class Expr {
 public:
  struct Node;

  Expr();
  ~Expr();
  Expr(const Expr&);
  Expr& operator=(const Expr&);
  Expr(Expr&&) noexcept;
  Expr& operator=(Expr&&) noexcept;

  // Throws Error naming the expression when it does not parse, names a field
  // or function the table does not have, or mixes types.
  static Expr parse(std::string_view text, const Schema& schema);

  const std::string& text() const { return m_text; }
  ExprType type() const;
  // Width of a character result as fixed by the expression (field lengths
  // carried through the functions): the key length of a character tag.
  // 0 when it cannot be known (memo fields).
  int width() const;
  bool uses_memo() const;
  // Whether it names a field that can hold .NULL.: the keys of such a tag
  // carry a null-flag byte (see docs/xbase-cdx.md).
  bool names_nullable_field() const;

  // Evaluates against a raw record of the schema given to parse. Memo fields
  // read through `memo`, or as empty text without one.
  Value evaluate(const uint8_t* record, MemoSource* memo = nullptr) const;
  // A FOR clause: true only for a logical .T. result.
  bool matches(const uint8_t* record, MemoSource* memo = nullptr) const;

 private:
  friend class KeyReader;
  std::string m_text;
  const Schema* m_schema = nullptr;
  std::shared_ptr<const Node> m_root;
  // DELETED() or !DELETED(), the usual FOR clauses, read from the flag alone.
  enum class Shape : uint8_t { Other, Deleted, NotDeleted } m_shape = Shape::Other;
};

// A tag's key read straight from a record's bytes, without building values:
// for key expressions made of fields of fixed width that cannot hold
// .NULL., text literals, UPPER LOWER ALLTRIM TRIM RTRIM LTRIM, text +,
// STR(numeric field[, constant[, constant]]) and DTOS(date field); a plain
// field of another type reads its value and makes the key of it. Any other
// expression leaves it empty (ok() false) and the key is evaluated.
// Gives the same bytes as sortable_key(type, expr.evaluate(record),
// key_length).
class KeyReader {
 public:
  KeyReader() = default;
  KeyReader(const Expr& expr, ExprType type, int key_length);

  bool ok() const { return !m_steps.empty(); }
  // Appends the key's key_length bytes to `out`.
  void append_key(const uint8_t* record, std::string& out) const;

 private:
  struct Step {
    enum Kind : uint8_t { Field, Literal, Upper, Lower, Alltrim, Trim, Ltrim, Concat, Str, Dtos, Value } kind = Field;
    uint32_t offset = 0, length = 0;  // Field: the bytes in the record
    int field = -1;                   // Str, Dtos, Value: the field decoded
    int a = -1, b = -1;               // the operands' steps
    int len = 10, dec = 0;            // Str
    std::string literal;
  };
  void text(const Step& s, const uint8_t* record, std::string& out) const;
  int compile(const Expr::Node& n, int depth);

  const Schema* m_schema = nullptr;
  ExprType m_type = ExprType::Char;
  int m_key_length = 0;
  int m_width = 0;  // of the text before it is cut or padded to the key
  uint16_t m_codepage = 0;
  std::vector<Step> m_steps;  // the root first
  std::array<uint8_t, 256> m_upper{}, m_lower{};
};

// Sortable key bytes of a value, as compound indexes store them:
// Char: the raw text cut or padded with blanks to key_length;
// Numeric, Date (Julian day), DateTime (datetime_key_days): an
// 8-byte big-endian IEEE double, sign bit set for positives and every bit
// inverted for negatives; Currency: the value x 10,000 as a 64-bit
// big-endian integer with the sign bit inverted; Integer: 4-byte big-endian with the sign
// bit inverted; Logical: "T" or "F". Values of another type are converted
// where that makes sense (a number for a date key is a Julian day); Null
// gives a key of zero bytes. Throws Error when the value cannot be a key of
// that type.
std::string sortable_key(ExprType type, const Value& value, int key_length);

// The day count a datetime key holds: the Julian day plus the time of day
// (to the second) as a fraction, as FoxPro-compatible engines round it
// (see docs/xbase-cdx.md); 0 for an empty datetime.
double datetime_key_days(const DateTime& value);
// The form our indexes held before: the same sum rounded to the nearest
// double. Only for finding such indexes.
double datetime_key_days_before(const DateTime& value);

// Key length of a tag of that type: 8 for the double forms, 4 for Integer,
// 1 for Logical; for Char the expression width, at most 240.
int key_length_for(const Expr& e);

}  // namespace xbase
