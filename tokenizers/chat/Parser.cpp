#include "tokenizers/chat/Parser.h"

#include "tokenizers/Error.h"

#include <charconv>
#include <initializer_list>

namespace tokenizers::chat {
namespace {

// Templates come with downloaded model folders: nesting is bounded so that a
// hostile template fails to parse instead of exhausting the stack.
constexpr std::size_t deepestNesting = 200;

class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

  Block parseTemplate() {
    Block block = parseBlock({});
    if (peek().kind != TokenKind::end) fail("Unexpected `" + peekStatementName() + "` tag");
    return block;
  }

 private:
  // Counts one level of nesting while alive.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > deepestNesting) parser_.fail("The template is nested too deeply");
    }
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

  // --- token helpers --------------------------------------------------------
  const Token& peek(std::size_t ahead = 0) const {
    const std::size_t index = std::min(position_ + ahead, tokens_.size() - 1);
    return tokens_[index];
  }
  const Token& advance() {
    const Token& token = tokens_[position_];
    if (position_ + 1 < tokens_.size()) ++position_;
    return token;
  }
  [[noreturn]] void fail(const std::string& message) const {
    throw TokenizerError("Chat template syntax error on line " + std::to_string(peek().line) + ": " + message + ".");
  }
  bool isSymbol(const char* symbol, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::symbol && peek(ahead).text == symbol;
  }
  bool isName(const char* name, std::size_t ahead = 0) const {
    return peek(ahead).kind == TokenKind::name && peek(ahead).text == name;
  }
  bool acceptSymbol(const char* symbol) {
    if (!isSymbol(symbol)) return false;
    advance();
    return true;
  }
  bool acceptName(const char* name) {
    if (!isName(name)) return false;
    advance();
    return true;
  }
  void expectSymbol(const char* symbol) {
    if (!acceptSymbol(symbol)) fail(std::string("Expected `") + symbol + "`");
  }
  void expectKind(TokenKind kind, const char* what) {
    if (peek().kind != kind) fail(std::string("Expected ") + what);
    advance();
  }
  std::string expectName() {
    if (peek().kind != TokenKind::name) fail("Expected a name");
    return advance().text;
  }
  std::string peekStatementName() const {
    return peek().kind == TokenKind::statementOpen && peek(1).kind == TokenKind::name ? peek(1).text : peek().text;
  }

  // --- statements -----------------------------------------------------------
  // Parses statements until a `{% name %}` tag with one of `terminators`
  // (left unconsumed) or the end.
  Block parseBlock(std::initializer_list<const char*> terminators) {
    Block block;
    while (peek().kind != TokenKind::end) {
      const Token& token = peek();
      if (token.kind == TokenKind::text) {
        auto text = std::make_unique<TextOutput>();
        text->text = advance().text;
        block.push_back(std::move(text));
      } else if (token.kind == TokenKind::expressionOpen) {
        advance();
        auto output = std::make_unique<ExpressionOutput>();
        output->expression = parseExpression();
        expectKind(TokenKind::expressionClose, "`}}`");
        block.push_back(std::move(output));
      } else if (token.kind == TokenKind::statementOpen) {
        if (peek(1).kind != TokenKind::name) fail("Expected a statement name");
        for (const char* terminator : terminators) {
          if (peek(1).text == terminator) return block;
        }
        advance();
        block.push_back(parseStatement());
      } else {
        fail("Unexpected token `" + token.text + "`");
      }
    }
    return block;
  }

  void expectStatementEnd() { expectKind(TokenKind::statementClose, "`%}`"); }

  // Consumes `{% name %}`.
  void expectTag(const char* name) {
    expectKind(TokenKind::statementOpen, "`{%`");
    if (!acceptName(name)) fail(std::string("Expected `") + name + "`");
    expectStatementEnd();
  }

  StatementPtr parseStatement() {
    Nesting nesting(*this);
    const std::string name = expectName();
    if (name == "if") return parseIf();
    if (name == "for") return parseFor();
    if (name == "set") return parseSet();
    if (name == "macro") return parseMacro();
    if (name == "filter") return parseFilterBlock();
    if (name == "generation") {
      expectStatementEnd();
      auto block = std::make_unique<Transparent>();
      block->body = parseBlock({"endgeneration"});
      expectTag("endgeneration");
      return block;
    }
    if (name == "break" || name == "continue") {
      expectStatementEnd();
      auto control = std::make_unique<LoopControl>();
      control->flow = name == "break" ? Flow::breakLoop : Flow::continueLoop;
      return control;
    }
    fail("Unknown statement `" + name + "`");
  }

  StatementPtr parseIf() {
    auto statement = std::make_unique<If>();
    auto condition = parseExpression();
    expectStatementEnd();
    statement->branches.emplace_back(std::move(condition), parseBlock({"elif", "else", "endif"}));
    while (true) {
      expectKind(TokenKind::statementOpen, "`{%`");
      const std::string tag = expectName();
      if (tag == "elif") {
        auto next = parseExpression();
        expectStatementEnd();
        statement->branches.emplace_back(std::move(next), parseBlock({"elif", "else", "endif"}));
      } else if (tag == "else") {
        expectStatementEnd();
        statement->otherwise = parseBlock({"endif"});
        expectTag("endif");
        break;
      } else {
        expectStatementEnd();
        break;
      }
    }
    return statement;
  }

  Target parseTarget(bool allowAttribute) {
    Target target;
    const bool parenthesized = acceptSymbol("(");
    target.names.push_back(expectName());
    if (allowAttribute && !parenthesized && acceptSymbol(".")) {
      target.attribute = expectName();
      return target;
    }
    while (acceptSymbol(",")) {
      if (parenthesized && isSymbol(")")) break;
      target.names.push_back(expectName());
    }
    if (parenthesized) expectSymbol(")");
    return target;
  }

  StatementPtr parseFor() {
    auto statement = std::make_unique<For>();
    statement->target = parseTarget(false);
    if (!acceptName("in")) fail("Expected `in`");
    statement->iterable = parseOr(/*allowConditional=*/false);
    if (acceptName("if")) statement->filter = parseExpression();
    if (acceptName("recursive")) fail("Recursive loops are not supported");
    expectStatementEnd();
    statement->body = parseBlock({"else", "endfor"});
    expectKind(TokenKind::statementOpen, "`{%`");
    if (acceptName("else")) {
      expectStatementEnd();
      statement->otherwise = parseBlock({"endfor"});
      expectTag("endfor");
    } else {
      if (!acceptName("endfor")) fail("Expected `endfor`");
      expectStatementEnd();
    }
    return statement;
  }

  StatementPtr parseSet() {
    auto statement = std::make_unique<Set>();
    statement->target = parseTarget(true);
    if (acceptSymbol("=")) {
      statement->value = parseTupleOrExpression();
      expectStatementEnd();
    } else {
      expectStatementEnd();
      statement->body = parseBlock({"endset"});
      expectTag("endset");
    }
    return statement;
  }

  StatementPtr parseMacro() {
    auto statement = std::make_unique<Macro>();
    statement->name = expectName();
    expectSymbol("(");
    while (!acceptSymbol(")")) {
      std::string parameter = expectName();
      ExpressionPtr fallback;
      if (acceptSymbol("=")) fallback = parseExpression();
      statement->parameters.emplace_back(std::move(parameter), std::move(fallback));
      if (!isSymbol(")")) expectSymbol(",");
    }
    expectStatementEnd();
    statement->body = parseBlock({"endmacro"});
    expectTag("endmacro");
    return statement;
  }

  StatementPtr parseFilterBlock() {
    auto statement = std::make_unique<FilterBlock>();
    statement->name = expectName();
    if (acceptSymbol("(")) statement->arguments = parseCallArguments();
    expectStatementEnd();
    statement->body = parseBlock({"endfilter"});
    expectTag("endfilter");
    return statement;
  }

  // --- expressions ----------------------------------------------------------
  template <class Node>
  std::unique_ptr<Node> node() {
    auto created = std::make_unique<Node>();
    created->line = peek().line;
    return created;
  }

  // `a, b` at the top of a `set` makes a tuple (a list here).
  ExpressionPtr parseTupleOrExpression() {
    auto first = parseExpression();
    if (!isSymbol(",")) return first;
    auto list = node<ListLiteral>();
    list->items.push_back(std::move(first));
    while (acceptSymbol(",")) {
      if (peek().kind == TokenKind::statementClose) break;
      list->items.push_back(parseExpression());
    }
    return list;
  }

  ExpressionPtr parseExpression() {
    Nesting nesting(*this);
    return parseOr(true);
  }

  ExpressionPtr parseOr(bool allowConditional) {
    auto left = parseAnd();
    while (isName("or")) {
      auto binary = node<Binary>();
      advance();
      binary->op = "or";
      binary->left = std::move(left);
      binary->right = parseAnd();
      left = std::move(binary);
    }
    if (allowConditional && isName("if")) {
      auto conditional = node<Conditional>();
      advance();
      conditional->then = std::move(left);
      conditional->condition = parseOr(false);
      if (acceptName("else")) conditional->otherwise = parseOr(true);
      return conditional;
    }
    return left;
  }

  ExpressionPtr parseAnd() {
    auto left = parseNot();
    while (isName("and")) {
      auto binary = node<Binary>();
      advance();
      binary->op = "and";
      binary->left = std::move(left);
      binary->right = parseNot();
      left = std::move(binary);
    }
    return left;
  }

  ExpressionPtr parseNot() {
    Nesting nesting(*this);
    if (isName("not")) {
      auto unary = node<Unary>();
      advance();
      unary->op = "not";
      unary->operand = parseNot();
      return unary;
    }
    return parseComparison();
  }

  ExpressionPtr parseComparison() {
    auto left = parseAdditive();
    while (true) {
      std::string op;
      if (peek().kind == TokenKind::symbol &&
          (peek().text == "==" || peek().text == "!=" || peek().text == "<" || peek().text == ">" ||
           peek().text == "<=" || peek().text == ">=")) {
        op = advance().text;
      } else if (isName("in")) {
        advance();
        op = "in";
      } else if (isName("not") && isName("in", 1)) {
        advance();
        advance();
        op = "not in";
      } else {
        return left;
      }
      auto binary = node<Binary>();
      binary->op = op;
      binary->left = std::move(left);
      binary->right = parseAdditive();
      left = std::move(binary);
    }
  }

  ExpressionPtr parseBinaryLevel(std::initializer_list<const char*> operators, ExpressionPtr (Parser::*next)()) {
    auto left = (this->*next)();
    while (true) {
      const char* matched = nullptr;
      for (const char* op : operators) {
        if (isSymbol(op)) matched = op;
      }
      if (matched == nullptr) return left;
      auto binary = node<Binary>();
      advance();
      binary->op = matched;
      binary->left = std::move(left);
      binary->right = (this->*next)();
      left = std::move(binary);
    }
  }

  ExpressionPtr parseAdditive() { return parseBinaryLevel({"+", "-"}, &Parser::parseConcatenation); }
  ExpressionPtr parseConcatenation() { return parseBinaryLevel({"~"}, &Parser::parseMultiplicative); }
  ExpressionPtr parseMultiplicative() { return parseBinaryLevel({"*", "/", "//", "%"}, &Parser::parsePower); }

  ExpressionPtr parsePower() {
    auto left = parseUnary();
    while (isSymbol("**")) {
      auto binary = node<Binary>();
      advance();
      binary->op = "**";
      binary->left = std::move(left);
      binary->right = parseUnary();
      left = std::move(binary);
    }
    return left;
  }

  ExpressionPtr parseUnary() {
    Nesting nesting(*this);
    if (isSymbol("-") || isSymbol("+")) {
      auto unary = node<Unary>();
      unary->op = advance().text;
      // Filters bind to the negated value: `-3 | abs` is 3.
      unary->operand = isSymbol("-") || isSymbol("+") ? parseUnary() : parsePostfix(parsePrimary());
      return parseFiltersAndTests(std::move(unary));
    }
    return parseFiltersAndTests(parsePostfix(parsePrimary()));
  }

  ExpressionPtr parseFiltersAndTests(ExpressionPtr operand) {
    while (true) {
      if (acceptSymbol("|")) {
        auto filter = node<FilterApplication>();
        filter->name = expectName();
        if (acceptSymbol("(")) filter->arguments = parseCallArguments();
        filter->operand = std::move(operand);
        operand = parsePostfix(std::move(filter));
      } else if (isName("is")) {
        advance();
        auto test = node<TestApplication>();
        test->negated = acceptName("not");
        test->name = expectName();
        if (acceptSymbol("(")) {
          test->arguments = parseCallArguments();
        } else if (peek().kind == TokenKind::string || peek().kind == TokenKind::integer ||
                   peek().kind == TokenKind::floating ||
                   (peek().kind == TokenKind::name && (peek().text == "none" || peek().text == "None" ||
                                                       peek().text == "true" || peek().text == "false"))) {
          test->arguments.positional.push_back(parsePrimary());
        }
        test->operand = std::move(operand);
        operand = std::move(test);
      } else {
        return operand;
      }
    }
  }

  CallArguments parseCallArguments() {
    CallArguments arguments;
    while (!acceptSymbol(")")) {
      if (peek().kind == TokenKind::name && isSymbol("=", 1)) {
        std::string name = advance().text;
        advance();
        arguments.keywords.emplace_back(std::move(name), parseExpression());
      } else {
        arguments.positional.push_back(parseExpression());
      }
      if (!isSymbol(")")) expectSymbol(",");
    }
    return arguments;
  }

  ExpressionPtr parsePostfix(ExpressionPtr operand) {
    while (true) {
      if (acceptSymbol(".")) {
        auto attribute = node<Attribute>();
        if (peek().kind == TokenKind::integer) {
          auto index = node<Subscript>();
          auto literal = node<Literal>();
          literal->value = parseInteger(advance().text);
          index->object = std::move(operand);
          index->index = std::move(literal);
          operand = std::move(index);
          continue;
        }
        attribute->name = expectName();
        attribute->object = std::move(operand);
        operand = std::move(attribute);
      } else if (acceptSymbol("[")) {
        operand = parseSubscript(std::move(operand));
      } else if (acceptSymbol("(")) {
        auto call = node<Call>();
        call->callee = std::move(operand);
        call->arguments = parseCallArguments();
        operand = std::move(call);
      } else {
        return operand;
      }
    }
  }

  ExpressionPtr parseSubscript(ExpressionPtr object) {
    ExpressionPtr parts[3];
    int part = 0;
    bool isSlice = false;
    while (!acceptSymbol("]")) {
      if (acceptSymbol(":")) {
        isSlice = true;
        if (++part > 2) fail("Too many `:` in a slice");
        continue;
      }
      if (parts[part]) fail("Expected `]`");
      parts[part] = parseExpression();
    }
    if (!isSlice) {
      if (!parts[0]) fail("Empty subscript");
      auto subscript = node<Subscript>();
      subscript->object = std::move(object);
      subscript->index = std::move(parts[0]);
      return subscript;
    }
    auto slice = node<Slice>();
    slice->object = std::move(object);
    slice->start = std::move(parts[0]);
    slice->stop = std::move(parts[1]);
    slice->step = std::move(parts[2]);
    return slice;
  }

  Value parseInteger(const std::string& text) {
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc()) fail("Invalid integer `" + text + "`");
    return Value(value);
  }

  ExpressionPtr parsePrimary() {
    const Token& token = peek();
    switch (token.kind) {
      case TokenKind::string: {
        auto literal = node<Literal>();
        std::string text = advance().text;
        // Adjacent string literals concatenate.
        while (peek().kind == TokenKind::string) text += advance().text;
        literal->value = Value(std::move(text));
        return literal;
      }
      case TokenKind::integer: {
        auto literal = node<Literal>();
        literal->value = parseInteger(advance().text);
        return literal;
      }
      case TokenKind::floating: {
        auto literal = node<Literal>();
        const std::string text = advance().text;
        double value = 0;
        std::from_chars(text.data(), text.data() + text.size(), value);
        literal->value = Value(value);
        return literal;
      }
      case TokenKind::name: {
        const std::string name = advance().text;
        if (name == "true" || name == "True" || name == "false" || name == "False") {
          auto literal = node<Literal>();
          literal->value = Value(name == "true" || name == "True");
          return literal;
        }
        if (name == "none" || name == "None") {
          auto literal = node<Literal>();
          literal->value = Value(None{});
          return literal;
        }
        auto variable = node<Variable>();
        variable->name = name;
        return variable;
      }
      case TokenKind::symbol:
        if (acceptSymbol("(")) {
          auto inner = parseExpression();
          if (!isSymbol(",")) {
            expectSymbol(")");
            return inner;
          }
          auto tuple = node<ListLiteral>();
          tuple->items.push_back(std::move(inner));
          while (acceptSymbol(",")) {
            if (isSymbol(")")) break;
            tuple->items.push_back(parseExpression());
          }
          expectSymbol(")");
          return tuple;
        }
        if (acceptSymbol("[")) {
          auto list = node<ListLiteral>();
          while (!acceptSymbol("]")) {
            list->items.push_back(parseExpression());
            if (!isSymbol("]")) expectSymbol(",");
          }
          return list;
        }
        if (acceptSymbol("{")) {
          auto dict = node<DictLiteral>();
          while (!acceptSymbol("}")) {
            auto key = parseExpression();
            expectSymbol(":");
            dict->entries.emplace_back(std::move(key), parseExpression());
            if (!isSymbol("}")) expectSymbol(",");
          }
          return dict;
        }
        break;
      default:
        break;
    }
    fail("Unexpected `" + token.text + "` in an expression");
  }

  const std::vector<Token>& tokens_;
  std::size_t position_ = 0;
  std::size_t depth_ = 0;
};

}  // namespace

Block parse(const std::vector<Token>& tokens) { return Parser(tokens).parseTemplate(); }

}  // namespace tokenizers::chat
