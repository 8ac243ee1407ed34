/*
 * Builds rules by recursive descent over one token of lookahead and hands each finished rule to a
 * RuleSink. Statement lists nest through blocks, and each holds a scope of constants that later
 * values can name. Property values are strings, numbers with an optional unit, keywords,
 * constants, or objects that the factory builds from a nested property block. Every problem throws
 * ParseFailure from fail, and the public parse catches it at the top and fills the caller's error
 * record.
 */
#include "ui/stylesheet/rsslparser.h"

#include "ui/stylesheet/rssllexer.h"

#include <optional>
#include <utility>

namespace kelp::rux::rssl {

namespace {

const char kSyntaxError[] = "syntax error.";

// Thrown inside the parser; parse turns it into the error record.
struct ParseFailure {
    ParseError error;
};

class Parser {
public:
    Parser(ParserObjectFactory& factory, kelp::io::InputStream& in, RuleSink& sink)
        : lexer_(in), factory_(factory), sink_(sink) {}

    void parseSheet() { parseStatementList(nullptr); }

private:
    using ConstantScope = std::map<std::string, std::any>;

    [[noreturn]] static void fail(const Token& at, std::string message) {
        throw ParseFailure{ParseError{std::move(message), at.column, at.line}};
    }

    // Asks the lexer only when no token is held, so repeated peeks see the same token; the
    // reference is valid only until the next take.
    const Token& peek() {
        if (!lookahead_) {
            lookahead_ = lexer_.next();
        }
        return *lookahead_;
    }

    Token take() {
        Token token = peek();
        lookahead_.reset();
        return token;
    }

    void skipBlanks() {
        while (peek().kind == TokenKind::Space || peek().kind == TokenKind::Comment) {
            take();
        }
    }

    // One more level of blocks or object values; opener is the token that opens it.
    void enter(const Token& opener) {
        // The sheet itself counts as one level, so at most 63 blocks or object values can nest
        // inside it.
        if (nesting_ >= kMaxNesting) {
            fail(opener, kSyntaxError);
        }
        ++nesting_;
    }

    // A statement list: the sheet (opener null) or a block after its "{".
    void parseStatementList(const Token* opener) {
        if (opener) {
            enter(*opener);
        } else {
            ++nesting_;
        }
        // depth_ counts statement lists only. A '}' closes a list only inside a block, and End is
        // accepted only at the sheet level, so an unclosed block or a stray top-level '}' is a
        // syntax error.
        ++depth_;
        // Constants defined in a block are visible in its nested blocks, but not after its '}'.
        scopes_.emplace_back();
        for (;;) {
            skipBlanks();
            const Token& t = peek();
            if (t.isPunct('{')) {
                const Token open = take();
                parseStatementList(&open);
            } else if (t.kind == TokenKind::Ident) {
                // A Space right after the name tells parseRule that the name is a whole step. In
                // "Label #a {" the "#a" is a descendant step, while "Label#a {" is a single step.
                const Token name = take();
                bool spaceAfter = false;
                if (peek().kind == TokenKind::Space) {
                    spaceAfter = true;
                    skipBlanks();
                }
                if (peek().isPunct('=')) {
                    parseConstantDefinition(name.text);
                } else {
                    parseRule(&name, spaceAfter);
                }
            } else if (t.isPunct('.') || t.isPunct('#')) {
                parseRule(nullptr, false);
            } else if (t.isPunct('}') && depth_ > 1) {
                take();
                break;
            } else if (t.kind == TokenKind::End && depth_ == 1) {
                break;
            } else {
                fail(t, kSyntaxError);
            }
        }
        scopes_.pop_back();
        --depth_;
        --nesting_;
    }

    // A name already defined in this same scope fails, reported at the token after the value. A
    // name from an outer scope is shadowed instead.
    void parseConstantDefinition(const std::string& name) {
        take(); // "="
        skipBlanks();
        std::any value = parseValue();
        ConstantScope& scope = scopes_.back();
        if (scope.count(name) != 0) {
            fail(peek(), "Duplicate constant symbol '" + name + "'.");
        }
        scope.emplace(name, std::move(value));
        skipBlanks();
        if (!peek().isPunct(';')) {
            fail(peek(), kSyntaxError);
        }
        take();
    }

    // A rule whose first identifier (a type name) was read already, or none.
    void parseRule(const Token* typeName, bool bareTypeName) {
        std::vector<SelectorStep> steps;
        std::vector<std::int32_t> combinators;
        if (typeName && bareTypeName) {
            steps.push_back(SelectorStep{typeName->text, {}, {}});
        } else {
            steps.push_back(parseStep(typeName));
        }
        for (;;) {
            skipBlanks();
            const Token& t = peek();
            if (t.isPunct('{')) {
                break;
            }
            if (t.isPunct('+')) {
                fail(t, "Unsupported selector '+' detected.");
            }
            // '>' is consumed together with the blanks after it. Any other step start consumes
            // nothing and adds a descendant combinator, so "A>B" and "A > B" are the same.
            if (t.isPunct('>')) {
                take();
                skipBlanks();
                combinators.push_back(kCombinatorChild);
            } else if (t.kind == TokenKind::Ident || t.isPunct('#') || t.isPunct('.')) {
                combinators.push_back(kCombinatorDescendant);
            } else {
                fail(t, kSyntaxError);
            }
            steps.push_back(parseStep(nullptr));
        }
        PropertyMap properties = parsePropertyBlock();
        sink_.addRule(std::move(steps), std::move(combinators), std::move(properties));
    }

    // A step with no blanks inside: an optional type name, then "#"id and "."class suffixes.
    SelectorStep parseStep(const Token* typeName) {
        SelectorStep step;
        Token first;
        if (typeName) {
            first = *typeName;
            step.typeName = typeName->text;
        } else {
            first = peek();
            if (first.kind == TokenKind::Ident) {
                step.typeName = take().text;
            }
        }
        // Each step holds at most one id and one class, in either order.
        bool hasId = false;
        bool hasClass = false;
        while (peek().isPunct('#') || peek().isPunct('.')) {
            const bool isId = take().value == '#';
            const Token& name = peek();
            if (name.kind != TokenKind::Ident) {
                fail(name, kSyntaxError);
            }
            if (isId) {
                if (hasId) {
                    fail(name, "Duplicate ID selector.");
                }
                hasId = true;
                step.id = take().text;
            } else {
                if (hasClass) {
                    fail(name, "Duplicate class selector.");
                }
                hasClass = true;
                step.className = take().text;
            }
        }
        // The error points at the token where the step began.
        if (step.typeName.empty() && !hasId && !hasClass) {
            fail(first, kSyntaxError);
        }
        return step;
    }

    // Reads name ':' value ';' pairs up to '}'; a name given twice keeps its last value. The
    // caller does any nesting count.
    PropertyMap parsePropertyBlock() {
        if (!peek().isPunct('{')) {
            fail(peek(), kSyntaxError);
        }
        take();
        PropertyMap properties;
        for (;;) {
            skipBlanks();
            if (peek().isPunct('}')) {
                take();
                return properties;
            }
            if (peek().kind != TokenKind::Ident) {
                fail(peek(), kSyntaxError);
            }
            std::string name = take().text;
            skipBlanks();
            if (!peek().isPunct(':')) {
                fail(peek(), kSyntaxError);
            }
            take();
            skipBlanks();
            std::any value = parseValue();
            skipBlanks();
            if (!peek().isPunct(';')) {
                fail(peek(), kSyntaxError);
            }
            take();
            properties.insert_or_assign(std::move(name), std::move(value));
        }
    }

    // An identifier followed by '{' names an object type. Followed by ';' it names a constant, so
    // a constant can stand only as a whole value. Anything else fails at the token after what was
    // read.
    std::any parseValue() {
        const Token& t = peek();
        switch (t.kind) {
        case TokenKind::Number:
        case TokenKind::String:
        case TokenKind::Auto:
        case TokenKind::None:
        case TokenKind::Position:
            return parseSimpleValue();
        case TokenKind::Punct:
            if (t.isPunct('#')) {
                return parseSimpleValue();
            }
            break;
        case TokenKind::Ident: {
            const Token name = take();
            skipBlanks();
            if (peek().isPunct('{')) {
                return parseObject(name.text);
            }
            if (peek().isPunct(';')) {
                return lookUpConstant(name.text);
            }
            break;
        }
        default:
            break;
        }
        fail(peek(), kSyntaxError);
    }

    // The block counts as a nesting level only while it is being read. If the factory declines,
    // the error points at the token after '}'.
    std::any parseObject(const std::string& typeName) {
        enter(peek());
        PropertyMap properties = parsePropertyBlock();
        --nesting_;
        std::any object;
        if (!factory_.createObject(typeName, properties, object)) {
            fail(peek(), "Cannot create a type '" + typeName +
                             "' object. Undefined type name or invalid creation properties.");
        }
        return object;
    }

    // Searches from the innermost scope outward and returns a copy of the stored value.
    std::any lookUpConstant(const std::string& name) {
        for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
            auto found = scope->find(name);
            if (found != scope->end()) {
                return found->second;
            }
        }
        fail(peek(), "Undefined constant symbol '" + name + "'.");
    }

    // Gives a std::string, or a LayoutProperty: 3 for @auto, 0 for @none, and 4 with 0 or 1 for
    // the position keywords. A number gives 2 with '%', 1 with "px" and 5 with no unit; blanks may
    // come before the unit, so "10 px" is {1, 10}.
    std::any parseSimpleValue() {
        const Token t = take();
        std::int32_t number = 0;
        switch (t.kind) {
        case TokenKind::String:
            return t.text;
        case TokenKind::Auto:
            return LayoutProperty{3, 0};
        case TokenKind::None:
            return LayoutProperty{0, 0};
        case TokenKind::Position:
            return LayoutProperty{4, t.value};
        case TokenKind::Number:
            number = t.value;
            break;
        // Reached only for '#', with the digits arriving as one identifier: "#ff" gives 255, and
        // "#ffffffff" becomes -1 after the cast.
        default: { // "#" and an identifier of hexadecimal digits
            const Token& digits = peek();
            if (digits.kind != TokenKind::Ident) {
                fail(digits, kSyntaxError);
            }
            const std::optional<std::uint32_t> value = hexValue(digits.text);
            if (!value) {
                fail(digits, "Cannot convert '" + digits.text + "' to hexadecimal number.");
            }
            take();
            number = static_cast<std::int32_t>(*value);
            break;
        }
        }
        skipBlanks();
        if (peek().isPunct('%')) {
            take();
            return LayoutProperty{2, number};
        }
        if (peek().kind == TokenKind::Ident && peek().text == "px") {
            take();
            return LayoutProperty{1, number};
        }
        return LayoutProperty{5, number};
    }

    // Builds in 64 bits and stops once the value passes 32 bits, so leading zeros are harmless:
    // "000000001" is 1, while "100000000" fails.
    static std::optional<std::uint32_t> hexValue(const std::string& text) {
        if (text.empty()) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (char c : text) {
            int d = -1;
            if (c >= '0' && c <= '9') {
                d = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                d = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                d = c - 'A' + 10;
            }
            if (d < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<std::uint64_t>(d);
            if (value > 0xFFFFFFFFu) {
                return std::nullopt;
            }
        }
        return static_cast<std::uint32_t>(value);
    }

    Lexer lexer_;
    std::optional<Token> lookahead_;
    ParserObjectFactory& factory_;
    RuleSink& sink_;
    int depth_ = 0;
    int nesting_ = 0;
    std::vector<ConstantScope> scopes_;
};

// Hands each rule to the registry as a StyleRule.
class RegistrySink : public RuleSink {
public:
    explicit RegistrySink(kelp::rux::StyleRuleRegistry& registry) : registry_(registry) {}
    // Combinator i-1 joins step i to the step before it, which relies on there being one
    // combinator fewer than steps.
    void addRule(std::vector<SelectorStep> steps, std::vector<std::int32_t> combinators,
                 PropertyMap properties) override {
        kelp::rux::StyleRule rule;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i > 0) {
                rule.addCombinator(combinators[i - 1]);
            }
            rule.addStep(steps[i].typeName, steps[i].id, steps[i].className);
        }
        for (auto& [name, value] : properties) {
            rule.setProperty(name, std::move(value));
        }
        registry_.addRule(rule);
    }

private:
    kelp::rux::StyleRuleRegistry& registry_;
};

} // namespace

bool parse(ParserObjectFactory& factory, ParseError* error, kelp::io::InputStream& in,
           kelp::rux::StyleRuleRegistry& registry) {
    RegistrySink sink(registry);
    return parse(factory, error, in, sink);
}

bool parse(ParserObjectFactory& factory, ParseError* error, kelp::io::InputStream& in,
           RuleSink& sink) {
    // Only ParseFailure is caught, so exceptions from the stream, the factory or the sink pass on
    // to the caller.
    try {
        Parser parser(factory, in, sink);
        parser.parseSheet();
        return true;
    } catch (ParseFailure& failure) {
        if (error) {
            *error = std::move(failure.error);
        }
        return false;
    }
}

} // namespace kelp::rux::rssl
