/*
 * Parses index and filter expressions into typed trees, evaluates them on raw records and turns
 * the results into index keys that sort as plain bytes. Expr::parse runs the Parser, which checks
 * operand types and works out widths, so that Evaluator can walk the tree with few checks of its
 * own. KeyReader is a shorter way to the same keys: it turns common forms into a list of steps
 * that read the record directly. sortable_key encodes a value for its key type. Expr and KeyReader
 * hold a pointer to the Schema, which must outlive them.
 */
#include "xbase/expr.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "xbase/codepage.h"

namespace xbase {

namespace {

enum class Op {
  Add, Sub, Mul, Div, Mod, Pow, Neg,
  Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains,
  And, Or, Not,
};

enum class Fn {
  Upper, Lower, Alltrim, Trim, Ltrim, Left, Right, Substr, Padr, Padl, Padc, Str, Val,
  Dtos, Ttoc, Ttod, Deleted, Empty, Iif, Len, Space, Replicate, Chr, Asc, Int, Abs, Round,
  Year, Month, Day, Isnull, Nvl, Between,
};

struct FnDef {
  const char* name;
  Fn fn;
  int min_args, max_args;
};

// RTRIM and TRIM share one Fn. The argument limits are checked once in parse_call, so the
// evaluator indexes its arguments by them without asking again.
const FnDef kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},     {"LOWER", Fn::Lower, 1, 1},
    {"ALLTRIM", Fn::Alltrim, 1, 1}, {"TRIM", Fn::Trim, 1, 1},
    {"RTRIM", Fn::Trim, 1, 1},      {"LTRIM", Fn::Ltrim, 1, 1},
    {"LEFT", Fn::Left, 2, 2},       {"RIGHT", Fn::Right, 2, 2},
    {"SUBSTR", Fn::Substr, 2, 3},   {"PADR", Fn::Padr, 2, 3},
    {"PADL", Fn::Padl, 2, 3},       {"PADC", Fn::Padc, 2, 3},
    {"STR", Fn::Str, 1, 3},         {"VAL", Fn::Val, 1, 1},
    {"DTOS", Fn::Dtos, 1, 1},       {"TTOC", Fn::Ttoc, 1, 2},
    {"TTOD", Fn::Ttod, 1, 1},       {"DELETED", Fn::Deleted, 0, 0},
    {"EMPTY", Fn::Empty, 1, 1},     {"IIF", Fn::Iif, 3, 3},
    {"LEN", Fn::Len, 1, 1},         {"SPACE", Fn::Space, 1, 1},
    {"REPLICATE", Fn::Replicate, 2, 2}, {"CHR", Fn::Chr, 1, 1},
    {"ASC", Fn::Asc, 1, 1},         {"INT", Fn::Int, 1, 1},
    {"ABS", Fn::Abs, 1, 1},         {"ROUND", Fn::Round, 2, 2},
    {"YEAR", Fn::Year, 1, 1},       {"MONTH", Fn::Month, 1, 1},
    {"DAY", Fn::Day, 1, 1},         {"ISNULL", Fn::Isnull, 1, 1},
    {"NVL", Fn::Nvl, 2, 2},         {"BETWEEN", Fn::Between, 3, 3},
};

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return r;
}

// Finds a function by its name or by a shortening of at least four letters.
const FnDef* find_function(std::string_view name) {
  // Whole names are tried over the full table first, so short ones such as STR or LEN are found
  // here. After that "ALLT" finds ALLTRIM, while "SUB" is too short and finds nothing.
  std::string u = upper_ascii(name);
  for (const auto& f : kFunctions)
    if (u == f.name) return &f;
  if (u.size() < 4) return nullptr;
  const FnDef* found = nullptr;
  for (const auto& f : kFunctions) {
    if (std::string_view(f.name).substr(0, u.size()) == u) {
      if (found && found->fn != f.fn) return nullptr;  // ambiguous
      found = &f;
    }
  }
  return found;
}

bool is_numeric(ExprType t) {
  return t == ExprType::Numeric || t == ExprType::Integer || t == ExprType::Currency;
}

}  // namespace

// One node of the parsed tree. Which members count depends on kind: literal for Literal, field for
// Field, op for Unary and Binary, fn for Call. Nodes are filled in while parsing and shared as
// const afterwards.
struct Expr::Node {
  enum class Kind { Literal, Field, Unary, Binary, Call };
  Kind kind = Kind::Literal;
  ExprType type = ExprType::Char;
  // Width of the result in bytes, fixed at parse time. For text it sets the length of index keys,
  // and 0 means that it is not known.
  int width = 0;
  // True when a memo field occurs somewhere below, so that the record alone does not hold the
  // value.
  bool memo = false;
  Value literal;
  // Index into the fields of the schema the expression was parsed with; reordering those fields
  // would make the node read another one.
  int field = -1;
  Op op = Op::Add;
  Fn fn = Fn::Upper;
  std::vector<std::shared_ptr<const Node>> args;
};

namespace {

using NodeP = std::shared_ptr<const Expr::Node>;
using Node = Expr::Node;

// The words .T., .F. and .NULL. arrive as Ident tokens with the dots in their text. Ordinary names
// hold no dots, so they cannot be confused with fields. A default Token is End.
struct Token {
  enum Kind { End, Ident, Number, String, Op, LParen, RParen, Comma, Dot } kind = End;
  std::string text;
  double number = 0;
};

// A recursive-descent parser with one token of lookahead. From loosest to tightest the levels are
// .OR., .AND., .NOT., comparison, + and -, * / %, power, sign and primary. Each parse function
// starts with m_tok on its first token and leaves it on the first one it did not use.
class Parser {
 public:
  Parser(std::string_view text, const Schema& schema) : m_text(text), m_schema(schema) { next(); }

  NodeP parse_all() {
    NodeP n = parse_or();
    // Text left over after a complete expression is an error, so "A B" is refused and not read as
    // A.
    if (m_tok.kind != Token::End) fail("unexpected '" + m_tok.text + "'");
    return n;
  }

 private:
  std::string_view m_text;
  const Schema& m_schema;
  size_t m_pos = 0;
  Token m_tok;

  [[noreturn]] void fail(const std::string& what) const {
    throw Error("expression \"" + std::string(m_text) + "\": " + what);
  }

  // Dot words: .AND. .OR. .NOT. .T. .F. .Y. .N. .NULL.
  bool dot_word(std::string& word) {
    // Called with m_pos on the opening dot. The position moves just on a match; otherwise next()
    // goes on to try the dot as the start of a number or as an alias separator. In "CUST.NAME" no
    // second dot follows, so it is no dot word.
    size_t p = m_pos + 1, b = p;
    while (p < m_text.size() && std::isalpha(static_cast<unsigned char>(m_text[p]))) ++p;
    if (p == b || p >= m_text.size() || m_text[p] != '.') return false;
    std::string w = upper_ascii(m_text.substr(b, p - b));
    if (w != "AND" && w != "OR" && w != "NOT" && w != "T" && w != "F" && w != "Y" && w != "N" &&
        w != "NULL")
      return false;
    word = w;
    m_pos = p + 1;
    return true;
  }

  void next() {
    while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t')) ++m_pos;
    // At the end of the text the fresh token stays as it is, which means End.
    m_tok = Token{};
    if (m_pos >= m_text.size()) return;
    char c = m_text[m_pos];
    auto uc = static_cast<unsigned char>(c);
    if (std::isalpha(uc) || c == '_') {
      size_t b = m_pos;
      while (m_pos < m_text.size() &&
             (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
        ++m_pos;
      m_tok.kind = Token::Ident;
      m_tok.text = std::string(m_text.substr(b, m_pos - b));
      return;
    }
    if (c == '.') {
      std::string w;
      if (dot_word(w)) {
        // .Y. and .N. become .T. and .F. here, so the parser knows a single spelling of each.
        if (w == "T" || w == "Y") {
          m_tok.kind = Token::Ident, m_tok.text = ".T.";
        } else if (w == "F" || w == "N") {
          m_tok.kind = Token::Ident, m_tok.text = ".F.";
        } else if (w == "NULL") {
          m_tok.kind = Token::Ident, m_tok.text = ".NULL.";
        } else {
          m_tok.kind = Token::Op, m_tok.text = "." + w + ".";
        }
        return;
      }
      if (m_pos + 1 < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1]))) {
        // a number like .5
      } else {
        ++m_pos;
        m_tok.kind = Token::Dot;
        m_tok.text = ".";
        return;
      }
    }
    if (std::isdigit(uc) || c == '.') {
      size_t b = m_pos;
      // Takes digits and dots greedily; a text such as "1.2.3" is then refused because strtod does
      // not use all of it.
      while (m_pos < m_text.size() &&
             (std::isdigit(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
        ++m_pos;
      if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        // The exponent belongs to the number only if a digit follows it. Otherwise m_pos stays on
        // the letter, which starts the next token.
        size_t q = m_pos + 1;
        if (q < m_text.size() && (m_text[q] == '+' || m_text[q] == '-')) ++q;
        if (q < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[q]))) {
          m_pos = q;
          while (m_pos < m_text.size() && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
        }
      }
      m_tok.kind = Token::Number;
      m_tok.text = std::string(m_text.substr(b, m_pos - b));
      char* end = nullptr;
      m_tok.number = std::strtod(m_tok.text.c_str(), &end);
      if (!end || *end) fail("bad number '" + m_tok.text + "'");
      return;
    }
    if (c == '"' || c == '\'' || c == '[') {
      // The text runs to the next closing mark, and there is no escape for that mark inside it. A
      // text with both kinds of quotes can be written in square brackets.
      char close = c == '[' ? ']' : c;
      size_t e = m_text.find(close, m_pos + 1);
      if (e == std::string_view::npos) fail("unterminated text");
      m_tok.kind = Token::String;
      m_tok.text = std::string(m_text.substr(m_pos + 1, e - m_pos - 1));
      m_pos = e + 1;
      return;
    }
    if (c == '(') { ++m_pos; m_tok.kind = Token::LParen; m_tok.text = "("; return; }
    if (c == ')') { ++m_pos; m_tok.kind = Token::RParen; m_tok.text = ")"; return; }
    if (c == ',') { ++m_pos; m_tok.kind = Token::Comma; m_tok.text = ","; return; }
    // Tried before the single characters; otherwise "<=" would come out as "<" and "=". "**" is
    // renamed to "^" so that parse_pow tests for one operator.
    static const char* two[] = {"==", "<>", "!=", "<=", ">=", "**", "->"};
    for (const char* t : two) {
      if (m_text.substr(m_pos, 2) == t) {
        m_pos += 2;
        m_tok.kind = Token::Op;
        m_tok.text = t;
        if (m_tok.text == "**") m_tok.text = "^";
        return;
      }
    }
    if (std::strchr("+-*/%^=<>#$!", c)) {
      ++m_pos;
      m_tok.kind = Token::Op;
      m_tok.text = std::string(1, c);
      return;
    }
    fail(std::string("unexpected character '") + c + "'");
  }

  bool at_op(const char* op) const { return m_tok.kind == Token::Op && m_tok.text == op; }

  static std::shared_ptr<Node> make(Node::Kind k) {
    auto n = std::make_shared<Node>();
    n->kind = k;
    return n;
  }

  // Builds an .AND. or .OR. node. A .NULL. literal is accepted as an operand, since the evaluator
  // has rules for it.
  NodeP logical(Op op, std::vector<NodeP> args) {
    for (auto& a : args)
      if (a->type != ExprType::Logical && a->type != ExprType::Null) fail("logical operand expected");
    auto n = make(Node::Kind::Binary);
    n->op = op;
    n->type = ExprType::Logical;
    n->width = 1;
    n->memo = false;
    for (auto& a : args) n->memo = n->memo || a->memo;
    n->args = std::move(args);
    return n;
  }

  NodeP parse_or() {
    NodeP l = parse_and();
    // The loop groups from the left: A .OR. B .OR. C becomes (A .OR. B) .OR. C.
    while (at_op(".OR.")) {
      next();
      l = logical(Op::Or, {l, parse_and()});
    }
    return l;
  }
  NodeP parse_and() {
    NodeP l = parse_not();
    while (at_op(".AND.")) {
      next();
      l = logical(Op::And, {l, parse_not()});
    }
    return l;
  }
  NodeP parse_not() {
    // The operand is parsed by parse_not again, which reaches down to comparisons, so .NOT. A = B
    // negates the comparison and not A.
    if (at_op(".NOT.") || at_op("!")) {
      next();
      NodeP a = parse_not();
      if (a->type != ExprType::Logical && a->type != ExprType::Null) fail("logical operand expected");
      auto n = make(Node::Kind::Unary);
      n->op = Op::Not;
      n->type = ExprType::Logical;
      n->width = 1;
      n->memo = a->memo;
      n->args = {a};
      return n;
    }
    return parse_cmp();
  }

  // Groups types that may be compared with each other: a Date goes with a DateTime, and an Integer
  // with a Currency.
  static int category(ExprType t) {
    if (is_numeric(t)) return 1;
    if (t == ExprType::Date || t == ExprType::DateTime) return 2;
    if (t == ExprType::Char) return 3;
    if (t == ExprType::Logical) return 4;
    return 0;  // Null: compares with anything
  }

  NodeP parse_cmp() {
    NodeP l = parse_add();
    struct { const char* text; Op op; } ops[] = {
        {"==", Op::ExactEq}, {"=", Op::Eq}, {"<>", Op::Ne}, {"#", Op::Ne}, {"!=", Op::Ne},
        {"<=", Op::Le}, {">=", Op::Ge}, {"<", Op::Lt}, {">", Op::Gt}, {"$", Op::Contains}};
    for (auto& o : ops) {
      // At most one comparison is taken. In A = B = C the second "=" is left over and the parse
      // fails, while (A = B) = .T. works through the parentheses.
      if (!at_op(o.text)) continue;
      next();
      NodeP r = parse_add();
      // Category 0 is .NULL. and passes both tests, so just two known and different categories are
      // refused.
      int cl = category(l->type), cr = category(r->type);
      if (cl && cr && cl != cr) fail("cannot compare values of different types");
      if (o.op == Op::Contains && ((cl && cl != 3) || (cr && cr != 3))) fail("$ needs text");
      auto n = make(Node::Kind::Binary);
      n->op = o.op;
      n->type = ExprType::Logical;
      n->width = 1;
      n->memo = l->memo || r->memo;
      n->args = {l, r};
      return n;
    }
    return l;
  }

  NodeP parse_add() {
    NodeP l = parse_mul();
    while (at_op("+") || at_op("-")) {
      Op op = at_op("+") ? Op::Add : Op::Sub;
      next();
      NodeP r = parse_mul();
      auto n = make(Node::Kind::Binary);
      n->op = op;
      n->memo = l->memo || r->memo;
      // Both + and - join text, and both keep the full width: a 10-byte and a 15-byte field give
      // 25. For - the evaluator moves the trailing blanks to the end instead of dropping them.
      if (l->type == ExprType::Char && r->type == ExprType::Char) {
        n->type = ExprType::Char;
        n->width = l->width + r->width;
      } else if (is_numeric(l->type) && is_numeric(r->type)) {
        n->type = ExprType::Numeric;
        // Date plus or minus a number stays a date. A number plus a date is accepted further down,
        // but a number minus a date is not.
        n->width = 8;
      } else if ((l->type == ExprType::Date || l->type == ExprType::DateTime) && is_numeric(r->type)) {
        n->type = l->type;
        n->width = 8;
      } else if (op == Op::Add && is_numeric(l->type) &&
                 (r->type == ExprType::Date || r->type == ExprType::DateTime)) {
        n->type = r->type;
        n->width = 8;
      } else if (op == Op::Sub && l->type == r->type &&
                 (l->type == ExprType::Date || l->type == ExprType::DateTime)) {
        // The difference of two values of one date type is a plain number; a Date minus a DateTime
        // matches no branch and is refused.
        n->type = ExprType::Numeric;
        n->width = 8;
      } else if (l->type == ExprType::Null || r->type == ExprType::Null) {
        // With .NULL. on one side the node takes the type of the other, so that the surrounding
        // expression can still be checked.
        n->type = l->type == ExprType::Null ? r->type : l->type;
        n->width = std::max(l->width, r->width);
      } else {
        fail(std::string("operator ") + (op == Op::Add ? "+" : "-") + " does not apply to these types");
      }
      n->args = {l, r};
      l = n;
    }
    return l;
  }

  // Integer and Currency operands are allowed, but the result is Numeric: the evaluator does this
  // arithmetic in doubles.
  NodeP numeric_binary(Op op, NodeP l, NodeP r) {
    if (!is_numeric(l->type) && l->type != ExprType::Null) fail("number expected");
    if (!is_numeric(r->type) && r->type != ExprType::Null) fail("number expected");
    auto n = make(Node::Kind::Binary);
    n->op = op;
    n->type = ExprType::Numeric;
    n->width = 8;
    n->memo = l->memo || r->memo;
    n->args = {l, r};
    return n;
  }

  NodeP parse_mul() {
    NodeP l = parse_pow();
    while (at_op("*") || at_op("/") || at_op("%")) {
      Op op = at_op("*") ? Op::Mul : at_op("/") ? Op::Div : Op::Mod;
      next();
      l = numeric_binary(op, l, parse_pow());
    }
    return l;
  }
  NodeP parse_pow() {
    // A sign binds tighter than the power, so -2 ^ 2 is (-2) ^ 2 = 4.
    NodeP l = parse_unary();
    if (at_op("^")) {
      next();
      l = numeric_binary(Op::Pow, l, parse_unary());
    }
    return l;
  }
  NodeP parse_unary() {
    if (at_op("-")) {
      next();
      NodeP a = parse_unary();
      if (!is_numeric(a->type)) fail("number expected after unary -");
      auto n = make(Node::Kind::Unary);
      n->op = Op::Neg;
      n->type = ExprType::Numeric;
      n->width = 8;
      n->memo = a->memo;
      n->args = {a};
      return n;
    }
    // A plus sign leaves no node behind; what follows stands for itself.
    if (at_op("+")) {
      next();
      return parse_unary();
    }
    return parse_primary();
  }

  NodeP literal(Value v, ExprType t, int width) {
    auto n = make(Node::Kind::Literal);
    n->literal = std::move(v);
    n->type = t;
    n->width = width;
    return n;
  }

  NodeP parse_primary() {
    // A copy, because next() overwrites m_tok and the text and number are needed after that.
    Token t = m_tok;
    switch (t.kind) {
      case Token::Number:
        next();
        return literal(t.number, ExprType::Numeric, 8);
      case Token::String:
        next();
        return literal(t.text, ExprType::Char, int(t.text.size()));
      case Token::LParen: {
        next();
        NodeP n = parse_or();
        if (m_tok.kind != Token::RParen) fail("missing )");
        next();
        return n;
      }
      case Token::Ident:
        break;
      default:
        fail(t.kind == Token::End ? "unexpected end" : "unexpected '" + t.text + "'");
    }
    next();
    if (t.text == ".T.") return literal(true, ExprType::Logical, 1);
    if (t.text == ".F.") return literal(false, ExprType::Logical, 1);
    if (t.text == ".NULL.") return literal(Null{}, ExprType::Null, 0);
    // A name is a function just when a parenthesis follows, so a field may share its name with a
    // function.
    if (m_tok.kind == Token::LParen) return parse_call(t.text);
    std::string name = t.text;
    // alias.field or alias->field: the alias is the table itself.
    if (m_tok.kind == Token::Dot || at_op("->")) {
      next();
      if (m_tok.kind != Token::Ident) fail("field name expected after alias " + name);
      // The field name replaces the alias, which is not compared with the name of the table.
      name = m_tok.text;
      next();
    }
    int idx = m_schema.index_of(name);
    if (idx < 0) fail("unknown field " + name);
    const Field& f = m_schema.fields[size_t(idx)];
    auto n = make(Node::Kind::Field);
    n->field = idx;
    switch (f.type) {
      case FieldType::Char:
      case FieldType::Varchar:
      case FieldType::Varbinary:
        n->type = ExprType::Char;
        n->width = f.length;
        break;
      case FieldType::Numeric:
      case FieldType::Float:
      case FieldType::Double:
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
      case FieldType::Integer:
        n->type = ExprType::Integer;
        n->width = 4;
        break;
      case FieldType::Currency:
        n->type = ExprType::Currency;
        n->width = 8;
        break;
      case FieldType::Date:
        n->type = ExprType::Date;
        n->width = 8;
        break;
      case FieldType::DateTime:
        n->type = ExprType::DateTime;
        n->width = 8;
        break;
      case FieldType::Logical:
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      case FieldType::Memo:
      case FieldType::General:
      case FieldType::Blob:
        n->type = ExprType::Char;
        // Memo text has no fixed length, hence width 0. The memo mark set below travels up to the
        // root and keeps KeyReader away from the expression.
        n->width = 0;
        n->memo = true;
        break;
      case FieldType::NullFlags:
        fail("field " + name + " cannot be used in an expression");
    }
    return n;
  }

  // True for a number literal alone. Since -1 is parsed as a Unary node and 2+3 as a Binary one,
  // neither counts as constant, and the width rules then use their fallback.
  static bool const_number(const NodeP& n, double& v) {
    if (n->kind != Node::Kind::Literal) return false;
    if (auto p = std::get_if<double>(&n->literal)) {
      v = *p;
      return true;
    }
    return false;
  }

  NodeP parse_call(const std::string& name) {
    const FnDef* def = find_function(name);
    if (!def) fail("unknown function " + name + "()");
    // m_tok stands on the opening parenthesis here, as parse_primary has just tested.
    next();  // (
    std::vector<NodeP> args;
    if (m_tok.kind != Token::RParen) {
      for (;;) {
        args.push_back(parse_or());
        if (m_tok.kind == Token::Comma) {
          next();
          continue;
        }
        break;
      }
    }
    if (m_tok.kind != Token::RParen) fail("missing ) after arguments of " + name + "()");
    next();
    if (int(args.size()) < def->min_args || int(args.size()) > def->max_args)
      fail("wrong number of arguments to " + std::string(def->name) + "()");
    auto n = make(Node::Kind::Call);
    n->fn = def->fn;
    for (auto& a : args) n->memo = n->memo || a->memo;
    // A .NULL. literal passes as an argument of whatever type is needed, since most functions then
    // give .NULL. at evaluation.
    auto need = [&](size_t i, bool ok, const char* what) {
      if (!ok && args[i]->type != ExprType::Null)
        fail(std::string(def->name) + "() needs " + what + " as argument " + std::to_string(i + 1));
    };
    auto is_text = [&](size_t i) { return args[i]->type == ExprType::Char; };
    auto is_num = [&](size_t i) { return is_numeric(args[i]->type); };
    auto is_date = [&](size_t i) {
      return args[i]->type == ExprType::Date || args[i]->type == ExprType::DateTime;
    };
    double c1 = 0, c2 = 0;
    int w0 = args.empty() ? 0 : args[0]->width;
    switch (def->fn) {
      case Fn::Upper: case Fn::Lower: case Fn::Alltrim: case Fn::Trim: case Fn::Ltrim:
        need(0, is_text(0), "text");
        n->type = ExprType::Char;
        n->width = w0;
        break;
      case Fn::Left: case Fn::Right:
        need(0, is_text(0), "text");
        need(1, is_num(1), "a number");
        n->type = ExprType::Char;
        // The width cannot exceed that of the source: on a 10-byte field LEFT(NAME, 3) is 3 wide
        // and LEFT(NAME, 20) is 10. Where the source width is unknown (0), the number itself is
        // taken.
        n->width = const_number(args[1], c1) ? std::clamp(int(c1), 0, w0 ? w0 : int(c1)) : w0;
        break;
      case Fn::Substr: {
        need(0, is_text(0), "text");
        need(1, is_num(1), "a number");
        if (args.size() > 2) need(2, is_num(2), "a number");
        n->type = ExprType::Char;
        int w = w0;
        // On a 10-byte field SUBSTR(NAME, 4) has 10 - 4 + 1 = 7 bytes left. A length of 5 then
        // gives 5, while SUBSTR(NAME, 8, 5) gives the 3 bytes that remain.
        if (const_number(args[1], c1) && w0) w = std::max(0, w0 - std::max(int(c1), 1) + 1);
        if (args.size() > 2 && const_number(args[2], c2)) w = w0 ? std::min(w, std::max(0, int(c2))) : int(c2);
        n->width = w;
        break;
      }
      case Fn::Padr: case Fn::Padl: case Fn::Padc:
        need(0, is_text(0), "text");
        need(1, is_num(1), "a number");
        if (args.size() > 2) need(2, is_text(2), "text");
        n->type = ExprType::Char;
        n->width = const_number(args[1], c1) ? std::max(0, int(c1)) : w0;
        break;
      case Fn::Str:
        need(0, is_num(0), "a number");
        for (size_t i = 1; i < args.size(); ++i) need(i, is_num(i), "a number");
        n->type = ExprType::Char;
        n->width = args.size() > 1 ? (const_number(args[1], c1) ? std::max(0, int(c1)) : 10) : 10;
        break;
      case Fn::Val:
        need(0, is_text(0), "text");
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
      case Fn::Dtos:
        need(0, is_date(0), "a date");
        n->type = ExprType::Char;
        n->width = 8;
        break;
      case Fn::Ttoc: {
        need(0, is_date(0), "a date-time");
        if (args.size() > 1) need(1, is_num(1), "a number");
        n->type = ExprType::Char;
        double f = 0;
        // The format decides the width, and the width must be known before a record is read, so a
        // computed format is refused.
        if (args.size() > 1 && !const_number(args[1], f)) fail("TTOC() needs a constant format");
        // These widths must agree with those in ttoc(): "20240131130505" has 14 characters,
        // "01:05:05 PM" has 11 and "01/31/2024 01:05:05 PM" has 22.
        n->width = f == 1 ? 14 : f == 2 ? 11 : 22;
        break;
      }
      case Fn::Ttod:
        need(0, is_date(0), "a date-time");
        n->type = ExprType::Date;
        n->width = 8;
        break;
      case Fn::Deleted: case Fn::Empty: case Fn::Isnull:
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      case Fn::Between: {
        int c = category(args[0]->type);
        for (size_t i = 1; i < 3; ++i) {
          int ci = category(args[i]->type);
          if (c && ci && c != ci) fail("BETWEEN() needs values of one type");
        }
        n->type = ExprType::Logical;
        n->width = 1;
        break;
      }
      case Fn::Iif: case Fn::Nvl: {
        // Index of the first of the two possible results: IIF has its condition in front of them,
        // NVL does not.
        size_t a = def->fn == Fn::Iif ? 1 : 0;
        if (def->fn == Fn::Iif) need(0, args[0]->type == ExprType::Logical, "a logical value");
        ExprType ta = args[a]->type, tb = args[a + 1]->type;
        if (ta != tb && ta != ExprType::Null && tb != ExprType::Null &&
            !(is_numeric(ta) && is_numeric(tb)))
          fail(std::string(def->name) + "() needs both results of one type");
        n->type = ta == ExprType::Null ? tb : ta;
        // Two different number types meet in Numeric, since either branch may supply the value.
        if (ta != tb && is_numeric(ta) && is_numeric(tb)) n->type = ExprType::Numeric;
        n->width = std::max(args[a]->width, args[a + 1]->width);
        break;
      }
      case Fn::Len: case Fn::Asc:
        need(0, is_text(0), "text");
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
      case Fn::Space:
        need(0, is_num(0), "a number");
        n->type = ExprType::Char;
        // Without a constant count the width is left at 0, unknown. REPLICATE below does the same;
        // REPLICATE("ab", 3) is 2 * 3 = 6 wide.
        n->width = const_number(args[0], c1) ? std::max(0, int(c1)) : 0;
        break;
      case Fn::Replicate:
        need(0, is_text(0), "text");
        need(1, is_num(1), "a number");
        n->type = ExprType::Char;
        n->width = const_number(args[1], c1) ? w0 * std::max(0, int(c1)) : 0;
        break;
      case Fn::Chr:
        need(0, is_num(0), "a number");
        n->type = ExprType::Char;
        n->width = 1;
        break;
      case Fn::Int: case Fn::Abs:
        need(0, is_num(0), "a number");
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
      case Fn::Round:
        need(0, is_num(0), "a number");
        need(1, is_num(1), "a number");
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
      case Fn::Year: case Fn::Month: case Fn::Day:
        need(0, is_date(0), "a date");
        n->type = ExprType::Numeric;
        n->width = 8;
        break;
    }
    // Moved last, because need and the width rules above still read args.
    n->args = std::move(args);
    return n;
  }
};

// ---- evaluation helpers ----

bool to_number(const Value& v, double& out) {
  // Returns false and leaves out untouched for values that are not numbers. Currency is held as an
  // integer times 10,000: 12345 gives 1.2345.
  if (auto d = std::get_if<double>(&v)) return out = *d, true;
  if (auto i = std::get_if<int64_t>(&v)) return out = double(*i), true;
  if (auto c = std::get_if<Currency>(&v)) return out = double(c->scaled) / 10000.0, true;
  return false;
}

// A value that is not a number counts as 0. Callers that must notice the difference use to_number.
double num(const Value& v) {
  double d = 0;
  to_number(v, d);
  return d;
}

// Returns a reference into v, or to a shared empty string when v is not text. It must not be kept
// longer than v, so a temporary Value needs a copy.
const std::string& text(const Value& v) {
  static const std::string empty;
  if (auto s = std::get_if<std::string>(&v)) return *s;
  return empty;
}

// Strips blanks alone, neither tabs nor NUL bytes. The view points into the caller's text.
std::string_view rtrim_view(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return s.substr(0, e);
}

std::string_view ltrim_view(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// Milliseconds since the Julian epoch; 0 for an empty value.
double time_value(const Value& v) {
  // Days and times share one scale of 86,400,000 milliseconds a day, so a Date compares equal to a
  // DateTime at midnight of that day. A plain number counts as days.
  if (auto d = std::get_if<Date>(&v)) return double(d->julian()) * 86400000.0;
  if (auto t = std::get_if<DateTime>(&v)) {
    if (t->empty()) return 0;
    return double(t->date.julian()) * 86400000.0 + t->millis;
  }
  return num(v) * 86400000.0;
}

DateTime datetime_from_ms(double ms) {
  // The way back from time_value: the quotient by the length of a day is the Julian day and the
  // remainder the time. Zero and negative input give the empty value.
  if (ms <= 0) return {};
  auto total = int64_t(std::llround(ms));
  DateTime t;
  t.date = Date::from_julian(int32_t(total / 86400000));
  t.millis = int32_t(total % 86400000);
  if (t.date.empty()) return {};
  return t;
}

// Rounds half away from zero, as the language's STR() and ROUND() do.
double round_to(double v, int dec) {
  // A negative dec rounds before the decimal point: 1234 with -2 is scaled to 12.34, rounded to 12
  // and scaled back to 1200.
  double f = std::pow(10.0, dec);
  return std::round(v * f) / f;
}

std::string fox_str(double v, int len, int dec) {
  if (len <= 0) return "";
  if (len > 255) len = 255;
  dec = std::clamp(dec, 0, 18);
  if (!std::isfinite(v)) return std::string(size_t(len), '*');
  // Decimals are given up one by one until the text fits: 123.456 with length 6 and 3 decimals
  // gives "123.456", which is too long, then "123.46". If the whole number does not fit either,
  // the result is all asterisks.
  for (int d = dec; d >= 0; --d) {
    // Rounded before printing, because printf rounds exact ties by its own rule and not away from
    // zero.
    double r = round_to(v, d);
    if (r == 0) r = 0;  // no "-0"
    // Large enough for the longest double: 309 digits, a sign, a point and 18 decimals.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, r);
    std::string s = buf;
    if (int(s.size()) <= len) return std::string(size_t(len) - s.size(), ' ') + s;
  }
  return std::string(size_t(len), '*');
}

double fox_val(std::string_view s) {
  s = ltrim_view(s);
  size_t i = 0;
  // The accepted characters are copied to t one by one, so strtod sees none of the other forms it
  // knows, such as hexadecimal or "inf". "12abc" gives 12, and text that does not start with a
  // number gives 0.
  std::string t;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
  bool digits = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) t += s[i++], digits = true;
  if (i < s.size() && s[i] == '.') {
    t += s[i++];
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) t += s[i++], digits = true;
  }
  if (!digits) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t q = i + 1;
    std::string e = "e";
    if (q < s.size() && (s[q] == '+' || s[q] == '-')) e += s[q++];
    bool ed = false;
    while (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) e += s[q++], ed = true;
    // An exponent without digits is left out: "3e" is 3.
    if (ed) t += e;
  }
  return std::strtod(t.c_str(), nullptr);
}

std::string two(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string dtos(const Date& d) {
  if (d.empty()) return std::string(8, ' ');
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
  return b;
}

std::string ttoc(const DateTime& t, int format) {
  // An empty value gives blanks of the full width, so the result has the length that parse_call
  // promised.
  int width = format == 1 ? 14 : format == 2 ? 11 : 22;
  if (t.empty()) return std::string(size_t(width), ' ');
  int secs = t.millis / 1000;
  // For 47,105,000 milliseconds secs is 47105, which gives 13, 5 and 5. Format 1 writes 130505,
  // the others 01:05:05 PM. Parts of a second are dropped.
  int h = secs / 3600, m = secs / 60 % 60, s = secs % 60;
  if (format == 1) return dtos(t.date) + two(h) + two(m) + two(s);
  // Hours 0 and 12 both show as 12; AM or PM tells them apart.
  int h12 = h % 12 == 0 ? 12 : h % 12;
  std::string time = two(h12) + ":" + two(m) + ":" + two(s) + (h < 12 ? " AM" : " PM");
  if (format == 2) return time;
  char b[16];
  std::snprintf(b, sizeof b, "%02d/%02d/%04d", t.date.month, t.date.day, t.date.year);
  return std::string(b) + " " + time;
}

bool is_empty_value(const Value& v) {
  if (auto s = std::get_if<std::string>(&v)) {
    for (char c : *s)
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return false;
    return true;
  }
  if (auto d = std::get_if<double>(&v)) return *d == 0;
  if (auto i = std::get_if<int64_t>(&v)) return *i == 0;
  if (auto c = std::get_if<Currency>(&v)) return c->scaled == 0;
  if (auto b = std::get_if<bool>(&v)) return !*b;
  if (auto d = std::get_if<Date>(&v)) return d->empty();
  if (auto t = std::get_if<DateTime>(&v)) return t->empty();
  if (auto m = std::get_if<MemoRef>(&v)) return m->block == 0;
  return false;  // .NULL. is not empty
}

// -1, 0, 1; text compared with trailing blanks not counting (unless exact).
int compare_values(const Value& a, const Value& b, bool exact) {
  if (std::holds_alternative<std::string>(a) || std::holds_alternative<std::string>(b)) {
    // If one side is not text it reads as empty here. Without exact, "AB" equals "AB  ", but a
    // text is not equal to one it merely begins.
    std::string_view x = text(a), y = text(b);
    if (!exact) x = rtrim_view(x), y = rtrim_view(y);
    int c = x.compare(y);
    // compare() of string_view is by char; make it unsigned (machine order)
    size_t n = std::min(x.size(), y.size());
    // Bytes are compared over the common length first. If they agree, the shorter text sorts
    // first, so "AB" comes before "ABC".
    int m = std::memcmp(x.data(), y.data(), n);
    if (m != 0) return m < 0 ? -1 : 1;
    (void)c;
    return x.size() < y.size() ? -1 : x.size() > y.size() ? 1 : 0;
  }
  // .F. sorts before .T.
  if (std::holds_alternative<bool>(a) || std::holds_alternative<bool>(b)) {
    bool x = std::holds_alternative<bool>(a) && std::get<bool>(a);
    bool y = std::holds_alternative<bool>(b) && std::get<bool>(b);
    return x == y ? 0 : x ? 1 : -1;
  }
  double x, y;
  if (std::holds_alternative<Date>(a) || std::holds_alternative<DateTime>(a) ||
      std::holds_alternative<Date>(b) || std::holds_alternative<DateTime>(b)) {
    x = time_value(a), y = time_value(b);
  } else {
    x = num(a), y = num(b);
  }
  return x < y ? -1 : x > y ? 1 : 0;
}

// Computes the value of a node for one record. It borrows the schema, the record and the memo
// source, and the record must hold a whole row, with the deletion flag in its first byte.
struct Evaluator {
  const Schema& schema;
  const uint8_t* record;
  MemoSource* memo;

  Value eval(const Node& n) const {
    switch (n.kind) {
      case Node::Kind::Literal:
        return n.literal;
      case Node::Kind::Field: {
        const Field& f = schema.fields[size_t(n.field)];
        Value v = decode(schema, f, record);
        if (f.is_memo()) {
          if (auto r = std::get_if<MemoRef>(&v)) {
            // Block 0 means that there is no memo. A caller that passes no memo source gets empty
            // text, not an error.
            if (r->block == 0 || !memo) return std::string();
            return memo->read_memo(f, *r);
          }
        }
        return v;
      }
      case Node::Kind::Unary: {
        Value a = eval(*n.args[0]);
        if (std::holds_alternative<Null>(a)) return Null{};
        // std::get throws on another type; parse_not has made sure that the operand is logical.
        if (n.op == Op::Not) return !std::get<bool>(a);
        return -num(a);
      }
      case Node::Kind::Binary:
        return binary(n);
      case Node::Kind::Call:
        return call(n);
    }
    return Null{};
  }

  Value binary(const Node& n) const {
    // For .AND. the deciding value is .F., for .OR. it is .T.; either side alone can settle the
    // result, even beside .NULL. So .NULL. .AND. .F. is .F., while .NULL. .AND. .T. is .NULL.
    if (n.op == Op::And || n.op == Op::Or) {
      Value a = eval(*n.args[0]);
      bool is_and = n.op == Op::And;
      if (auto b = std::get_if<bool>(&a); b && *b != is_and) return !is_and;  // short cut
      Value c = eval(*n.args[1]);
      if (auto b = std::get_if<bool>(&c); b && *b != is_and) return !is_and;
      if (std::holds_alternative<Null>(a) || std::holds_alternative<Null>(c)) return Null{};
      return is_and;
    }
    Value a = eval(*n.args[0]);
    Value b = eval(*n.args[1]);
    // From here on .NULL. on either side makes the result .NULL., for comparisons too: .NULL. =
    // .NULL. is not .T.
    if (std::holds_alternative<Null>(a) || std::holds_alternative<Null>(b)) return Null{};
    switch (n.op) {
      case Op::Add:
      case Op::Sub: {
        if (n.type == ExprType::Char) {
          const std::string &x = text(a), &y = text(b);
          if (n.op == Op::Add) return x + y;
          // Text minus text moves the trailing blanks of the left side to the end: "AB  " - "CD"
          // gives "ABCD  ", with the length unchanged.
          std::string_view xt = rtrim_view(x);
          return std::string(xt) + y + std::string(x.size() - xt.size(), ' ');
        }
        bool ad = std::holds_alternative<Date>(a) || std::holds_alternative<DateTime>(a);
        bool bd = std::holds_alternative<Date>(b) || std::holds_alternative<DateTime>(b);
        if (ad && bd) {  // date - date: days; date-time - date-time: seconds
          double d = time_value(a) - time_value(b);
          return std::holds_alternative<Date>(a) ? d / 86400000.0 : d / 1000.0;
        }
        if (ad || bd) {
          const Value& dv = ad ? a : b;
          // A number minus a date was refused by the parser, so with Sub the date is the left
          // operand and the sign belongs to the number.
          double k = num(ad ? b : a) * (n.op == Op::Sub ? -1 : 1);
          if (auto d = std::get_if<Date>(&dv)) {
            if (d->empty()) return Date{};
            // A Date moves by whole days, with the number rounded. A DateTime below moves by
            // seconds, so adding 90 gives a minute and a half later.
            return Date::from_julian(int32_t(d->julian() + std::llround(k)));
          }
          const auto& t = std::get<DateTime>(dv);
          if (t.empty()) return DateTime{};
          return datetime_from_ms(time_value(dv) + k * 1000.0);
        }
        return n.op == Op::Add ? num(a) + num(b) : num(a) - num(b);
      }
      case Op::Mul: return num(a) * num(b);
      // Division by zero gives 0 and not an infinity, and the remainder by zero below gives the
      // left operand.
      case Op::Div: return num(b) == 0 ? 0.0 : num(a) / num(b);
      case Op::Mod: {
        double y = num(b);
        if (y == 0) return num(a);
        double r = std::fmod(num(a), y);
        // std::fmod takes the sign of the dividend: -7 % 3 comes out as -1 and is moved to 2, and
        // 7 % -3 goes from 1 to -2.
        if (r != 0 && ((r < 0) != (y < 0))) r += y;  // sign of the divisor
        return r;
      }
      case Op::Pow: return std::pow(num(a), num(b));
      case Op::Eq: return compare_values(a, b, false) == 0;
      case Op::ExactEq: return compare_values(a, b, true) == 0;
      case Op::Ne: return compare_values(a, b, false) != 0;
      case Op::Lt: return compare_values(a, b, false) < 0;
      case Op::Le: return compare_values(a, b, false) <= 0;
      case Op::Gt: return compare_values(a, b, false) > 0;
      case Op::Ge: return compare_values(a, b, false) >= 0;
      // Asks whether the left text occurs inside the right one, byte for byte, with case and
      // blanks counting. An empty left text is found everywhere.
      case Op::Contains: return text(b).find(text(a)) != std::string::npos;
      default: break;
    }
    return Null{};
  }

  static std::string pad(std::string s, int width, char with, Fn how) {
    if (width < 0) width = 0;
    size_t w = size_t(width);
    // Text that is too long is cut, and the function decides which part stays: "ABCDE" at width 3
    // gives "CDE" for PADL, "BCD" for PADC and "ABC" for PADR.
    if (s.size() >= w) {
      if (how == Fn::Padl) return s.substr(s.size() - w);
      if (how == Fn::Padc) return s.substr((s.size() - w) / 2, w);
      return s.substr(0, w);
    }
    size_t fill = w - s.size();
    if (how == Fn::Padr) return s + std::string(fill, with);
    if (how == Fn::Padl) return std::string(fill, with) + s;
    // An odd blank goes to the right: "AB" centred in 5 gets one in front and two behind.
    return std::string(fill / 2, with) + s + std::string(fill - fill / 2, with);
  }

  Value call(const Node& n) const {
    if (n.fn == Fn::Deleted) return record[0] == '*';
    if (n.fn == Fn::Iif) {
      // Just the chosen branch is evaluated, so a memo in the other one is not read. A .NULL.
      // condition counts as false.
      Value c = eval(*n.args[0]);
      bool yes = std::holds_alternative<bool>(c) && std::get<bool>(c);
      return eval(*n.args[yes ? 1 : 2]);
    }
    std::vector<Value> a;
    a.reserve(n.args.size());
    for (const auto& p : n.args) a.push_back(eval(*p));
    // ISNULL, NVL and EMPTY must come before the loop below, which turns a .NULL. argument into a
    // .NULL. result for the functions after it.
    if (n.fn == Fn::Isnull) return std::holds_alternative<Null>(a[0]);
    if (n.fn == Fn::Nvl) return std::holds_alternative<Null>(a[0]) ? a[1] : a[0];
    if (n.fn == Fn::Empty) return is_empty_value(a[0]);
    for (const auto& v : a)
      if (std::holds_alternative<Null>(v)) return Null{};
    const uint16_t cp = schema.codepage;
    switch (n.fn) {
      case Fn::Upper: return upper(text(a[0]), cp);
      case Fn::Lower: return lower(text(a[0]), cp);
      case Fn::Alltrim: return std::string(ltrim_view(rtrim_view(text(a[0]))));
      case Fn::Trim: return std::string(rtrim_view(text(a[0])));
      case Fn::Ltrim: return std::string(ltrim_view(text(a[0])));
      case Fn::Left: {
        const std::string& s = text(a[0]);
        double k = num(a[1]);
        // The minimum is taken while both are still doubles, so a huge count is cut to the text
        // length before it becomes a size_t.
        return k <= 0 ? std::string() : s.substr(0, size_t(std::min<double>(k, double(s.size()))));
      }
      case Fn::Right: {
        const std::string& s = text(a[0]);
        double k = num(a[1]);
        if (k <= 0) return std::string();
        size_t m = size_t(std::min<double>(k, double(s.size())));
        return s.substr(s.size() - m);
      }
      case Fn::Substr: {
        const std::string& s = text(a[0]);
        double start = num(a[1]);
        // Positions count from 1, and a smaller start is moved to 1 without shortening the length.
        // A start past the end gives empty text.
        if (start < 1) start = 1;
        if (start > double(s.size())) return std::string();
        size_t b = size_t(start) - 1;
        size_t len = s.size() - b;
        if (a.size() > 2) {
          double l = num(a[2]);
          len = l <= 0 ? 0 : size_t(std::min<double>(l, double(len)));
        }
        return s.substr(b, len);
      }
      case Fn::Padr: case Fn::Padl: case Fn::Padc: {
        char with = ' ';
        // The first character of the third argument is used, and an empty one leaves the blank.
        if (a.size() > 2 && !text(a[2]).empty()) with = text(a[2])[0];
        return pad(text(a[0]), int(num(a[1])), with, n.fn);
      }
      case Fn::Str: {
        int len = a.size() > 1 ? int(num(a[1])) : 10;
        int dec = a.size() > 2 ? int(num(a[2])) : 0;
        return fox_str(num(a[0]), len, dec);
      }
      case Fn::Val: return fox_val(text(a[0]));
      case Fn::Dtos:
        if (auto t = std::get_if<DateTime>(&a[0])) return dtos(t->date);
        return dtos(std::get<Date>(a[0]));
      case Fn::Ttoc: {
        int fmt = a.size() > 1 ? int(num(a[1])) : 0;
        if (auto d = std::get_if<Date>(&a[0])) return ttoc(DateTime{*d, 0}, fmt);
        return ttoc(std::get<DateTime>(a[0]), fmt);
      }
      case Fn::Ttod:
        if (auto d = std::get_if<Date>(&a[0])) return *d;
        return std::get<DateTime>(a[0]).date;
      case Fn::Between:
        // Both bounds belong to the range. Trailing blanks in text do not count.
        return compare_values(a[0], a[1], false) >= 0 && compare_values(a[0], a[2], false) <= 0;
      case Fn::Len: return double(text(a[0]).size());
      case Fn::Asc: return text(a[0]).empty() ? 0.0 : double(static_cast<unsigned char>(text(a[0])[0]));
      case Fn::Space: return std::string(size_t(std::clamp(num(a[0]), 0.0, 65535.0)), ' ');
      case Fn::Replicate: {
        std::string r;
        double k = std::clamp(num(a[1]), 0.0, 65535.0);
        // Stops once the text has reached 65,536 bytes. Whole copies are added, so the last one
        // may carry it beyond that.
        for (int i = 0; i < int(k) && r.size() < 65536; ++i) r += text(a[0]);
        return r;
      }
      // The low eight bits count: CHR(321) is CHR(65), the letter A.
      case Fn::Chr: return std::string(1, char(int(num(a[0])) & 0xFF));
      // Cuts toward zero: INT(-2.7) is -2.
      case Fn::Int: return std::trunc(num(a[0]));
      case Fn::Abs: return std::fabs(num(a[0]));
      case Fn::Round: return round_to(num(a[0]), std::clamp(int(num(a[1])), -18, 18));
      case Fn::Year: case Fn::Month: case Fn::Day: {
        Date d;
        if (auto t = std::get_if<DateTime>(&a[0])) d = t->date;
        else d = std::get<Date>(a[0]);
        // An empty date gives 0 for its year, month and day.
        if (d.empty()) return 0.0;
        return double(n.fn == Fn::Year ? d.year : n.fn == Fn::Month ? d.month : d.day);
      }
      default: break;
    }
    return Null{};
  }
};

// Appends eight bytes that sort like the numbers when compared from the first byte on. Keys are
// compared without knowing their type, so the encoding must carry the order.
void put_double_key(std::string& out, double v) {
  if (v == 0) v = 0;  // -0 sorts as 0
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  // Negative numbers have all bits flipped, so larger magnitudes sort lower; the others get the
  // top bit set, which puts them above. -2 starts with 3F FF, -1 with 40 0F and 1 with BF F0.
  if (bits & 0x8000000000000000ull)
    bits = ~bits;
  else
    bits |= 0x8000000000000000ull;
  for (int i = 7; i >= 0; --i) out.push_back(char(uint8_t(bits >> (i * 8))));
}

}  // namespace

// ---- keys read straight from the record

KeyReader::KeyReader(const Expr& expr, ExprType type, int key_length)
    : m_schema(expr.m_schema), m_type(type), m_key_length(key_length) {
  // On each early return m_steps stays empty, which marks the expression as one this reader cannot
  // handle. append_key must not be called then, as it uses the last step.
  if (!expr.m_root || !m_schema || key_length <= 0 || expr.type() != type) return;
  m_codepage = m_schema->codepage;
  m_width = expr.width();
  // Passing all 256 byte values through upper and lower once gives lookup maps for the code page,
  // which m_codepage records.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[size_t(i)] = char(i);
  const std::string up = upper(all, m_codepage), low = lower(all, m_codepage);
  for (size_t i = 0; i < 256; ++i) {
    m_upper[i] = uint8_t(up[i]);
    m_lower[i] = uint8_t(low[i]);
  }
  const Node& root = *expr.m_root;
  if (type != ExprType::Char) {
    // A plain field: its value, made a key as any value is.
    if (root.kind != Node::Kind::Field) return;
    const Field& f = m_schema->fields[size_t(root.field)];
    // Left to the evaluator: fields that can be null, those whose content lies in the memo file,
    // and those outside the row. Offset 0 is the deletion flag, so no field may start there.
    if (f.nullable() || f.is_memo() || f.offset == 0 || f.offset + f.length > m_schema->record_length) return;
    Step s;
    s.kind = Step::Value;
    s.field = root.field;
    m_steps.push_back(s);
    return;
  }
  // The operands come before the steps that use them: the root is last.
  if (compile(root, 0) < 0) m_steps.clear();
}

// The step for a node of text type (its index), or -1 when the node is not
// of the forms read directly.
int KeyReader::compile(const Node& n, int depth) {
  // The depth limit bounds the recursion here and in text(). Memo content is not in the record, so
  // it cannot be read this way.
  if (depth > 32 || n.memo) return -1;
  auto constant = [](const NodeP& a, int& to) {
    auto v = a->kind == Node::Kind::Literal ? std::get_if<double>(&a->literal) : nullptr;
    if (v) to = int(*v);
    return v != nullptr;
  };
  auto field_of = [&](const Node& a) -> const Field* {
    if (a.kind != Node::Kind::Field) return nullptr;
    const Field& f = m_schema->fields[size_t(a.field)];
    if (f.nullable() || f.offset == 0 || f.offset + f.length > m_schema->record_length) return nullptr;
    return &f;
  };
  Step s;
  switch (n.kind) {
    case Node::Kind::Field: {
      const Field* f = field_of(n);
      // Char alone among the text fields is copied straight from its bytes; other text types are
      // refused here.
      if (!f || f->type != FieldType::Char) return -1;
      s.kind = Step::Field;
      s.offset = f->offset;
      s.length = f->length;
      break;
    }
    case Node::Kind::Literal: {
      auto t = std::get_if<std::string>(&n.literal);
      if (!t) return -1;
      s.kind = Step::Literal;
      s.literal = *t;
      break;
    }
    case Node::Kind::Binary:
      if (n.op != Op::Add || n.type != ExprType::Char) return -1;
      s.kind = Step::Concat;
      s.a = compile(*n.args[0], depth + 1);
      // The right side is compiled just if the left one worked, so -1 in either ends the attempt.
      // Steps already added are cleared by the constructor.
      s.b = s.a < 0 ? -1 : compile(*n.args[1], depth + 1);
      if (s.b < 0) return -1;
      break;
    case Node::Kind::Call:
      switch (n.fn) {
        case Fn::Upper: s.kind = Step::Upper; break;
        case Fn::Lower: s.kind = Step::Lower; break;
        case Fn::Alltrim: s.kind = Step::Alltrim; break;
        case Fn::Trim: s.kind = Step::Trim; break;
        case Fn::Ltrim: s.kind = Step::Ltrim; break;
        case Fn::Str: {
          // STR is handled just for a plain number field with literal length and decimals; STR(A +
          // B) goes to the evaluator.
          const Field* f = field_of(*n.args[0]);
          if (!f) return -1;
          switch (f->type) {
            case FieldType::Numeric: case FieldType::Float: case FieldType::Double:
            case FieldType::Integer: case FieldType::Currency: break;
            default: return -1;
          }
          if (n.args.size() > 1 && !constant(n.args[1], s.len)) return -1;
          if (n.args.size() > 2 && !constant(n.args[2], s.dec)) return -1;
          s.kind = Step::Str;
          s.field = n.args[0]->field;
          break;
        }
        case Fn::Dtos: {
          const Field* f = field_of(*n.args[0]);
          if (!f || (f->type != FieldType::Date && f->type != FieldType::DateTime)) return -1;
          s.kind = Step::Dtos;
          s.field = n.args[0]->field;
          break;
        }
        default:
          return -1;
      }
      // The remaining functions take one text operand, whose step must exist before this one can
      // refer to it.
      if (s.kind != Step::Str && s.kind != Step::Dtos) {
        if (n.args.size() != 1 || n.args[0]->type != ExprType::Char) return -1;
        s.a = compile(*n.args[0], depth + 1);
        if (s.a < 0) return -1;
      }
      break;
    default:
      return -1;
  }
  // Added after its operands, so indexes point backwards. UPPER(NAME) + CITY gives 0 field NAME, 1
  // upper of 0, 2 field CITY, 3 concat of 1 and 2.
  m_steps.push_back(std::move(s));
  return int(m_steps.size() - 1);
}

void KeyReader::text(const Step& s, const uint8_t* record, std::string& out) const {
  // Whatever stands before this position belongs to earlier operands or to the caller, so trimming
  // and case changes must not reach in front of it.
  const size_t from = out.size();
  switch (s.kind) {
    case Step::Field:
      out.append(reinterpret_cast<const char*>(record + s.offset), s.length);
      return;
    case Step::Literal:
      out += s.literal;
      return;
    case Step::Concat:
      text(m_steps[size_t(s.a)], record, out);
      text(m_steps[size_t(s.b)], record, out);
      return;
    case Step::Upper:
    case Step::Lower: {
      const Step& a = m_steps[size_t(s.a)];
      // The maps fit just the code page they were built for. If the schema has been given another
      // one since, the slower way below asks upper or lower anew.
      if (a.kind == Step::Field && m_schema->codepage == m_codepage) {
        // Mapped as it is copied.
        const auto& map = s.kind == Step::Upper ? m_upper : m_lower;
        const uint8_t* p = record + a.offset;
        out.resize(from + a.length);
        for (uint32_t i = 0; i < a.length; ++i) out[from + i] = char(map[p[i]]);
        return;
      }
      text(a, record, out);
      if (m_schema->codepage != m_codepage) {
        const std::string_view part(out.data() + from, out.size() - from);
        const std::string mapped = s.kind == Step::Upper ? upper(part, m_schema->codepage) : lower(part, m_schema->codepage);
        out.replace(from, std::string::npos, mapped);
        return;
      }
      const auto& map = s.kind == Step::Upper ? m_upper : m_lower;
      for (size_t i = from; i < out.size(); ++i) out[i] = char(map[uint8_t(out[i])]);
      return;
    }
    case Step::Alltrim:
    case Step::Trim:
    case Step::Ltrim: {
      const Step& a = m_steps[size_t(s.a)];
      if (a.kind == Step::Field) {
        // Only the bytes that stay are copied.
        const char* p = reinterpret_cast<const char*>(record + a.offset);
        size_t b = 0, e = a.length;
        if (s.kind != Step::Ltrim) {
          // Strips blanks eight at a time, then singly. With "SMITH" in a 30-byte field, e goes
          // 30, 22, 14, 6, and the next loop ends at 5. memcpy allows the read at an unaligned
          // address.
          for (uint64_t w; e >= 8 && (std::memcpy(&w, p + e - 8, 8), w == 0x2020202020202020ull);) e -= 8;
          while (e > 0 && p[e - 1] == ' ') --e;
        }
        if (s.kind != Step::Trim)
          while (b < e && p[b] == ' ') ++b;
        out.append(p + b, e - b);
        return;
      }
      text(a, record, out);
      if (s.kind != Step::Ltrim) {
        // Stops at from, so blanks at the end of the previous operand are kept.
        size_t e = out.size();
        while (e > from && out[e - 1] == ' ') --e;
        out.resize(e);
      }
      if (s.kind != Step::Trim) {
        size_t b = from;
        while (b < out.size() && out[b] == ' ') ++b;
        out.erase(from, b - from);
      }
      return;
    }
    case Step::Str: {
      const Field& f = m_schema->fields[size_t(s.field)];
      // Uses the same decode and fox_str as the evaluator, because keys built either way must be
      // the same bytes.
      out += fox_str(num(decode(*m_schema, f, record)), s.len, s.dec);
      return;
    }
    case Step::Dtos: {
      const Field& f = m_schema->fields[size_t(s.field)];
      const Value v = decode(*m_schema, f, record);
      if (auto t = std::get_if<DateTime>(&v)) out += dtos(t->date);
      else out += dtos(std::get<Date>(v));
      return;
    }
    case Step::Value:
      return;
  }
}

// Appends exactly m_key_length bytes for one record and leaves earlier content of out alone. It
// needs a reader whose steps were built.
void KeyReader::append_key(const uint8_t* record, std::string& out) const {
  const Step& root = m_steps.back();
  if (root.kind == Step::Value) {
    out += sortable_key(m_type, decode(*m_schema, m_schema->fields[size_t(root.field)], record), m_key_length);
    return;
  }
  const size_t from = out.size();
  out.reserve(from + size_t(std::max(m_key_length, m_width)));
  text(root, record, out);
  // Both cuts and pads: longer text loses its end, shorter text gets blanks, as in sortable_key
  // for Char.
  out.resize(from + size_t(m_key_length), ' ');
}

// Needed below: the milliseconds since the Julian epoch take about 48 bits for present-day dates,
// and shifting them left by 31 no longer fits in 64.
__extension__ typedef unsigned __int128 Wide;

// Turns a date-time into the day number used in keys, with the time as a fraction. The division is
// done in integers so that the rounding of the last bit can be chosen here and is not left to
// floating-point arithmetic.
double datetime_key_days(const DateTime& value) {
  if (value.empty()) return 0;
  const DateTime t = datetime_to_second(value.date.julian(), value.millis);
  if (t.empty()) return 0;
  const int64_t jd = t.date.julian();
  // The day count in units of the last place of a double of this size:
  // jd lies in [2^e, 2^(e+1)), so a unit is 2^(e-52) days.
  int e = 0;
  while ((jd >> (e + 1)) != 0) ++e;
  // For day 2,460,000, e is 21 as 2^21 = 2,097,152, so the shift is 31 and one unit is 2^-31 of a
  // day, about 40 microseconds.
  const int shift = 52 - e;
  const Wide scaled = Wide(uint64_t(jd) * 86400000u + uint64_t(t.millis)) << shift;
  uint64_t units = uint64_t(scaled / 86400000u);
  const uint64_t rest = uint64_t(scaled % 86400000u);  // the fraction of a unit, in 1/86,400,000
  // FoxPro-compatible engines round up only from 0.7607 of a unit (their
  // sum comes out about a quarter of a unit low), not from one half.
  if (Wide(rest) * 10000u >= Wide(7607u) * 86400000u) ++units;
  // Exact: units does not exceed 2^53, so neither the conversion nor the scaling rounds again.
  return std::ldexp(double(units), -shift);
}

// The same day number by plain double arithmetic, which rounds to nearest. It can differ from
// datetime_key_days in the last place, so keys made with one may not be found with the other.
double datetime_key_days_before(const DateTime& value) {
  if (value.empty()) return 0;
  const DateTime t = datetime_to_second(value.date.julian(), value.millis);
  return t.empty() ? 0 : t.date.julian() + t.millis / 86400000.0;
}

Expr::Expr() = default;
Expr::~Expr() = default;
// Copies share the parsed tree, which is const once parsed, and point to the same schema.
Expr::Expr(const Expr&) = default;
Expr& Expr::operator=(const Expr&) = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Expr Expr::parse(std::string_view text, const Schema& schema) {
  Expr e;
  e.m_text = std::string(text);
  // Just the address is kept. Field nodes are indexes into this schema, so it must stay alive and
  // keep its fields in place while the expression is in use.
  e.m_schema = &schema;
  std::string_view t = text;
  while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.remove_suffix(1);
  if (ltrim_view(t).empty()) throw Error("expression is empty");
  e.m_root = Parser(t, schema).parse_all();
  const Node& r = *e.m_root;
  // The two commonest deletion filters are recognised here, so that matches() can answer them from
  // the flag byte without walking the tree.
  if (r.kind == Node::Kind::Call && r.fn == Fn::Deleted) {
    e.m_shape = Shape::Deleted;
  } else if (r.kind == Node::Kind::Unary && r.op == Op::Not && r.args[0]->kind == Node::Kind::Call &&
             r.args[0]->fn == Fn::Deleted) {
    e.m_shape = Shape::NotDeleted;
  }
  return e;
}

ExprType Expr::type() const { return m_root ? m_root->type : ExprType::Null; }
int Expr::width() const { return m_root ? m_root->width : 0; }
bool Expr::uses_memo() const { return m_root && m_root->memo; }

// Walks the tree with its own stack and stops at the first field that can be null. An expression
// that was not parsed has none.
bool Expr::names_nullable_field() const {
  if (!m_root) return false;
  std::vector<const Node*> todo{m_root.get()};
  while (!todo.empty()) {
    const Node* n = todo.back();
    todo.pop_back();
    if (n->kind == Node::Kind::Field && n->field >= 0 && size_t(n->field) < m_schema->fields.size() &&
        m_schema->fields[size_t(n->field)].nullable())
      return true;
    for (const auto& a : n->args) todo.push_back(a.get());
  }
  return false;
}

// The record must hold a full row of the schema. Without a memo source, memo fields read as empty
// text.
Value Expr::evaluate(const uint8_t* record, MemoSource* memo) const {
  if (!m_root) return Null{};
  return Evaluator{*m_schema, record, memo}.eval(*m_root);
}

bool Expr::matches(const uint8_t* record, MemoSource* memo) const {
  if (m_shape == Shape::Deleted) return record[0] == '*';
  if (m_shape == Shape::NotDeleted) return record[0] != '*';
  Value v = evaluate(record, memo);
  auto b = std::get_if<bool>(&v);
  // A .NULL. result and a result that is not logical both count as no match.
  return b && *b;
}

// Encodes a value as key_length bytes whose byte order is the order of the values. It throws when
// the value does not suit the key type. key_length must not be negative.
std::string sortable_key(ExprType type, const Value& value, int key_length) {
  std::string out;
  out.reserve(size_t(std::max(key_length, 8)));
  // A .NULL. becomes all zero bytes whatever the key type, which puts it at the low end of the
  // index.
  if (std::holds_alternative<Null>(value)) return std::string(size_t(key_length), '\0');
  auto bad = [&]() -> std::string {
    throw Error(std::string("value cannot be a key of type ") + char(type));
  };
  switch (type) {
    case ExprType::Char: {
      const std::string* s = std::get_if<std::string>(&value);
      if (!s) return bad();
      // Text is cut to the key length or filled with blanks, so values that differ just past that
      // length get the same key.
      out = s->substr(0, size_t(key_length));
      out.resize(size_t(key_length), ' ');
      return out;
    }
    case ExprType::Integer: {
      double d;
      if (!to_number(value, d)) return bad();
      auto i = int64_t(std::llround(d));
      i = std::clamp<int64_t>(i, INT32_MIN, INT32_MAX);
      // Flipping the sign bit puts negative numbers first: -1 becomes 7F FF FF FF, 0 becomes 80 00
      // 00 00 and 1 becomes 80 00 00 01.
      uint32_t u = uint32_t(int32_t(i)) ^ 0x80000000u;
      for (int k = 3; k >= 0; --k) out.push_back(char(uint8_t(u >> (k * 8))));
      break;
    }
    case ExprType::Numeric: {
      double d;
      if (!to_number(value, d)) return bad();
      put_double_key(out, d);
      break;
    }
    case ExprType::Currency: {
      // The 64-bit value x 10,000, big-endian, sign bit flipped: the form
      // FoxPro-compatible engines seek currency keys by.
      int64_t scaled;
      double d;
      if (auto c = std::get_if<Currency>(&value)) {
        scaled = c->scaled;
      } else if (auto i = std::get_if<int64_t>(&value)) {
        scaled = *i * 10000;
      } else if (to_number(value, d)) {
        // The bounds keep the product below the 64-bit limit of about 9.22e18. 12.34 becomes
        // 123400, and infinities and NaN become 0.
        scaled = std::isfinite(d) ? int64_t(std::llround(std::clamp(d, -9.2e14, 9.2e14) * 10000.0)) : 0;
      } else {
        return bad();
      }
      const uint64_t u = uint64_t(scaled) ^ 0x8000000000000000ull;
      for (int k = 7; k >= 0; --k) out.push_back(char(uint8_t(u >> (k * 8))));
      break;
    }
    case ExprType::Date:
    case ExprType::DateTime: {
      double days;
      if (auto d = std::get_if<Date>(&value)) {
        days = d->julian();
      } else if (auto t = std::get_if<DateTime>(&value)) {
        // In a Date key the time of day is dropped, so a DateTime finds the entry of its day. A
        // plain number, taken below, is used as the day number itself.
        days = type == ExprType::DateTime ? datetime_key_days(*t) : t->empty() ? 0 : t->date.julian();
      } else if (!to_number(value, days)) {
        return bad();
      }
      put_double_key(out, days);
      break;
    }
    case ExprType::Logical: {
      const bool* b = std::get_if<bool>(&value);
      if (!b) return bad();
      out.push_back(*b ? 'T' : 'F');
      break;
    }
    case ExprType::Null:
      return std::string(size_t(key_length), '\0');
  }
  // Brings the fixed-size encodings to the asked length: a longer key is filled with zero bytes, a
  // shorter one keeps the leading, most significant bytes.
  out.resize(size_t(key_length), '\0');
  return out;
}

int key_length_for(const Expr& e) {
  switch (e.type()) {
    // Text keys are limited to 240 bytes. An expression of unknown width gives 0, a length that
    // KeyReader does not accept.
    case ExprType::Char: return std::min(e.width(), 240);
    case ExprType::Integer: return 4;
    case ExprType::Logical: return 1;
    case ExprType::Null: return 0;
    default: return 8;
  }
}

}  // namespace xbase
