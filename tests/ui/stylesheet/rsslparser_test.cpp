/*
 * Runs the stylesheet lexer and parser over in-memory streams. parseText calls parse with a
 * factory that records every object it makes and a sink that records every rule, so tests can
 * check the rules, the objects' order and identity, and the error message with its line and
 * column. lex drains the lexer up to and including the End token. The cases fix token kinds and
 * values, how units, hex and keywords become LayoutProperty pairs, how selectors split into steps
 * and combinators, how constants are scoped, the nesting limit, and that stream exceptions reach
 * the caller.
 */
#include "platform/io/inputstream.h"
#include "platform/io/ioexception.h"
#include "platform/io/memoryinputstream.h"
#include "ui/stylesheet/rssllexer.h"
#include "ui/stylesheet/rsslparser.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using kelp::rux::LayoutProperty;
using namespace kelp::rux::rssl;

// An object made by the test factory: its type name and the properties it was given.
struct FakeObject {
    std::string type;
    PropertyMap properties;
};

// Refuses only the type name "Refused", which drives the "Cannot create" error. Any other type
// becomes a shared FakeObject, stored in the std::any and appended to created, so tests can
// compare identity and creation order.
class FakeFactory : public ParserObjectFactory {
public:
    bool createObject(const std::string& typeName, const PropertyMap& properties,
                      std::any& out) override {
        if (typeName == "Refused") {
            return false;
        }
        auto object = std::make_shared<FakeObject>(FakeObject{typeName, properties});
        created.push_back(object);
        out = object;
        return true;
    }
    std::vector<std::shared_ptr<FakeObject>> created;
};

struct Rule {
    std::vector<SelectorStep> steps;
    std::vector<std::int32_t> combinators;
    PropertyMap properties;
};

// Records every rule the parser emits, in the order emitted.
class Rules : public RuleSink {
public:
    void addRule(std::vector<SelectorStep> steps, std::vector<std::int32_t> combinators,
                 PropertyMap properties) override {
        rules.push_back(Rule{std::move(steps), std::move(combinators), std::move(properties)});
    }
    std::vector<Rule> rules;
};

struct Result {
    bool ok = false;
    ParseError error;
    Rules sink;
    FakeFactory factory;
};

// The stream is used only inside this call; everything the tests inspect lives in the returned
// Result.
std::unique_ptr<Result> parseText(const std::string& text) {
    auto result = std::make_unique<Result>();
    kelp::io::MemoryInputStream in(text.data(), text.size());
    result->ok = parse(result->factory, &result->error, in, result->sink);
    return result;
}

// The End token is kept as the last element. The loop stops only on End, so the lexer must reach
// End for this to return.
std::vector<Token> lex(const std::string& text) {
    kelp::io::MemoryInputStream in(text.data(), text.size());
    Lexer lexer(in);
    std::vector<Token> tokens;
    for (;;) {
        tokens.push_back(lexer.next());
        if (tokens.back().kind == TokenKind::End) {
            return tokens;
        }
    }
}

// A missing or wrongly typed property logs a non-fatal failure and yields T{}, so the test goes on
// and reports later mismatches too. The pointer form of any_cast returns null instead of throwing.
template <typename T>
T valueOf(const PropertyMap& map, const std::string& name) {
    auto it = map.find(name);
    if (it == map.end()) {
        ADD_FAILURE() << "no property " << name;
        return T{};
    }
    const T* value = std::any_cast<T>(&it->second);
    if (!value) {
        ADD_FAILURE() << "property " << name << " has another type";
        return T{};
    }
    return *value;
}

TEST(RsslLexer, TokensWithTheirPositions) {
    struct Case {
        const char* text;
        TokenKind kind;
        std::int32_t value;
        const char* tokenText;
    };
    // From the table: 4294967295 fits in 32 bits and reads as -1, while 12345678901 does not and
    // is Invalid. "1.5" stops at the dot and gives 1, "-#ff" negates the hex value to -255, and
    // "--a" yields only a '-' punctuation token. In "\x83\x22" the quote byte after the lead byte
    // stays inside the string.
    const Case cases[] = {
        {"abc_1-x", TokenKind::Ident, 0, "abc_1-x"},
        {"-rux-listbox-content", TokenKind::Ident, 0, "-rux-listbox-content"},
        {"1234567890", TokenKind::Number, 1234567890, ""},
        {"4294967295", TokenKind::Number, -1, ""},
        {"12345678901", TokenKind::Invalid, 0, ""},
        {"-12", TokenKind::Number, -12, ""},
        {"#00ff00ff", TokenKind::Number, 0x00ff00ff, ""},
        {"#c0", TokenKind::Punct, '#', ""},
        {"-#ff", TokenKind::Number, -255, ""},
        {"-#", TokenKind::Invalid, 0, ""},
        {"--a", TokenKind::Punct, '-', ""},
        {"@auto", TokenKind::Auto, 0, ""},
        {"@none", TokenKind::None, 0, ""},
        {"@position-relative", TokenKind::Position, 0, ""},
        {"@position-absolute", TokenKind::Position, 1, ""},
        {"@other", TokenKind::Invalid, 0, ""},
        {"\"a b\tc\"", TokenKind::String, 0, "a b\tc"},
        {"\"a\nb\"", TokenKind::Invalid, 0, ""},
        {"\"open", TokenKind::Invalid, 0, ""},
        {"\"\x83\x22\"", TokenKind::String, 0, "\x83\x22"},
        {"// note\r\n", TokenKind::Comment, 0, ""},
        {" \t\r\n\v\f", TokenKind::Space, 0, ""},
        {"/", TokenKind::Punct, '/', ""},
        {"1.5", TokenKind::Number, 1, ""},
        {"\x80", TokenKind::Punct, 0x80, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<Token> tokens = lex(c.text);
        ASSERT_GE(tokens.size(), 2u);
        EXPECT_EQ(tokens[0].kind, c.kind);
        EXPECT_EQ(tokens[0].value, c.value);
        EXPECT_EQ(tokens[0].text, c.tokenText);
        EXPECT_EQ(tokens[0].line, 1);
        EXPECT_EQ(tokens[0].column, 1);
    }
}

TEST(RsslLexer, ColumnsCountBytesAndLineFeedsStartLines) {
    // A double-byte character counts two columns; a carriage return counts none.
    const std::vector<Token> tokens = lex("\"\x82\xa0\" x\r\ny // c\n  z");
    ASSERT_EQ(tokens.size(), 10u);
    EXPECT_EQ(tokens[2].text, "x");
    EXPECT_EQ(tokens[2].column, 6);
    EXPECT_EQ(tokens[4].text, "y");
    EXPECT_EQ(tokens[4].line, 2);
    EXPECT_EQ(tokens[4].column, 1);
    EXPECT_EQ(tokens[6].kind, TokenKind::Comment);
    EXPECT_EQ(tokens[8].text, "z");
    EXPECT_EQ(tokens[8].line, 3);
    EXPECT_EQ(tokens[8].column, 3);
    EXPECT_EQ(tokens[9].kind, TokenKind::End);
}

TEST(RsslParser, RuleWithObjectsAndSharedConstant) {
    auto r = parseText("font = TextRenderer { height: 14px; face: \"sans-serif\"; };\n"
                       "PushButton.ok > TextLabel#cap { width: 50%; text-color: #ff00ff00;\n"
                       "  layout: FlowLayout { gap-col: 3px; single-line: 0; }; "
                       "text-renderer: font; }\n");
    ASSERT_TRUE(r->ok) << r->error.message << " " << r->error.line << ":" << r->error.column;
    ASSERT_EQ(r->sink.rules.size(), 1u);
    const Rule& rule = r->sink.rules[0];
    // Each SelectorStep holds type name, id and class in that order, so "TextLabel#cap" puts the
    // id in the second field.
    EXPECT_EQ(rule.steps,
              (std::vector<SelectorStep>{{"PushButton", "", "ok"}, {"TextLabel", "cap", ""}}));
    EXPECT_EQ(rule.combinators, std::vector<std::int32_t>{kCombinatorChild});
    EXPECT_EQ(valueOf<LayoutProperty>(rule.properties, "width"), (LayoutProperty{2, 50}));
    EXPECT_EQ(valueOf<LayoutProperty>(rule.properties, "text-color"),
              (LayoutProperty{5, static_cast<std::int32_t>(0xFF00FF00u)}));
    // Two objects exist: the constant's TextRenderer first, then the FlowLayout inside the rule.
    // The text-renderer property reuses the first object and does not make another.
    ASSERT_EQ(r->factory.created.size(), 2u);
    auto layout = valueOf<std::shared_ptr<FakeObject>>(rule.properties, "layout");
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->type, "FlowLayout");
    EXPECT_EQ(valueOf<LayoutProperty>(layout->properties, "gap-col"), (LayoutProperty{1, 3}));
    EXPECT_EQ(valueOf<LayoutProperty>(layout->properties, "single-line"), (LayoutProperty{5, 0}));
    auto font = valueOf<std::shared_ptr<FakeObject>>(rule.properties, "text-renderer");
    EXPECT_EQ(font, r->factory.created[0]) << "the constant's object is shared, not remade";
    EXPECT_EQ(font->type, "TextRenderer");
    EXPECT_EQ(valueOf<std::string>(font->properties, "face"), "sans-serif");
}

TEST(RsslParser, ValuesAsTheyAreWritten) {
    struct Case {
        const char* value;
        LayoutProperty expected;
    };
    // As the cases show, the first field is 1 for px, 2 for %, 5 for plain and hex numbers, 3 for
    // @auto, 0 for @none and 4 for positions. A unit may follow after spaces or a comment. Hex
    // keeps its bit pattern, so #FFffFFff is -1 and -#10px is -16 pixels.
    const Case cases[] = {
        {"10px", {1, 10}},
        {"10 px", {1, 10}},
        {"10 // unit below\n px", {1, 10}},
        {"-3px", {1, -3}},
        {"50%", {2, 50}},
        {"7", {5, 7}},
        {"#c0101010", {5, static_cast<std::int32_t>(0xc0101010u)}},
        {"#00000000", {5, 0}},
        {"#FFffFFff", {5, -1}},
        {"#0000ff", {5, 255}},
        {"-#10px", {1, -16}},
        {"4294967295", {5, -1}},
        {"@auto", {3, 0}},
        {"@none", {0, 0}},
        {"@position-relative", {4, 0}},
        {"@position-absolute", {4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        auto r = parseText(std::string("X { p: ") + c.value + "; }");
        ASSERT_TRUE(r->ok) << r->error.message << " at " << r->error.column;
        ASSERT_EQ(r->sink.rules.size(), 1u);
        EXPECT_EQ(valueOf<LayoutProperty>(r->sink.rules[0].properties, "p"), c.expected);
    }
    // Strings keep tabs and raw bytes, and an empty string is a valid value.
    auto r = parseText("X { s: \"a b\t\x83\x22\"; s2: \"\"; }");
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(valueOf<std::string>(r->sink.rules[0].properties, "s"), "a b\t\x83\x22");
    EXPECT_EQ(valueOf<std::string>(r->sink.rules[0].properties, "s2"), "");
}

TEST(RsslParser, SelectorChains) {
    using Steps = std::vector<SelectorStep>;
    using Combinators = std::vector<std::int32_t>;
    struct Case {
        const char* selector;
        Steps steps;
        Combinators combinators;
    };
    // A space between parts starts a new step with the descendant combinator, so ".ok" after a
    // space is a step of its own. An id and class attached to a type may come in either order.
    const Case cases[] = {
        {"Frame Panel", {{"Frame", "", ""}, {"Panel", "", ""}}, {kCombinatorDescendant}},
        {"Frame>Panel", {{"Frame", "", ""}, {"Panel", "", ""}}, {kCombinatorChild}},
        {"Frame > Panel", {{"Frame", "", ""}, {"Panel", "", ""}}, {kCombinatorChild}},
        {"Frame.ok", {{"Frame", "", "ok"}}, {}},
        {"Frame .ok", {{"Frame", "", ""}, {"", "", "ok"}}, {kCombinatorDescendant}},
        {"Frame#a.b", {{"Frame", "a", "b"}}, {}},
        {"Frame.b#a", {{"Frame", "a", "b"}}, {}},
        {"#a", {{"", "a", ""}}, {}},
        {".-rux-v-scrollbar-up", {{"", "", "-rux-v-scrollbar-up"}}, {}},
        {"A // note\n B>C.x #d",
         {{"A", "", ""}, {"B", "", ""}, {"C", "", "x"}, {"", "d", ""}},
         {kCombinatorDescendant, kCombinatorChild, kCombinatorDescendant}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Each selector gets an empty block, so its rule must carry no properties.
        auto r = parseText(std::string(c.selector) + " {}");
        ASSERT_TRUE(r->ok) << r->error.message << " at " << r->error.column;
        ASSERT_EQ(r->sink.rules.size(), 1u);
        EXPECT_EQ(r->sink.rules[0].steps, c.steps);
        EXPECT_EQ(r->sink.rules[0].combinators, c.combinators);
        EXPECT_TRUE(r->sink.rules[0].properties.empty());
    }
}

TEST(RsslParser, ErrorsWithTheirPositions) {
    struct Case {
        std::string text;
        std::string message;
        std::int32_t line;
        std::int32_t column;
    };
    const std::string cannotCreate =
        "' object. Undefined type name or invalid creation properties.";
    // Positions point at the token that follows the offending construct. A duplicate "a = 2;" is
    // reported at the ';' (column 6), and in "a = \"t\" ;" at the space after the string (column
    // 8). A refused object is reported at whatever follows its '}': a ';' at 19, or the line feed
    // at 18. Hex conversion errors point just past the '#', at column 9. A constant defined inside
    // braces is not visible after them.
    const Case cases[] = {
        {"Frame { width 10px; }", "syntax error.", 1, 15},
        {"a = 1;\na = 2;", "Duplicate constant symbol 'a'.", 2, 6},
        {"Frame { w: x; }", "Undefined constant symbol 'x'.", 1, 13},
        {"{ x = 1; }\nF { w: x; }", "Undefined constant symbol 'x'.", 2, 9},
        {"A + B {}", "Unsupported selector '+' detected.", 1, 3},
        {"A { c: #ffffffffff; }", "Cannot convert 'ffffffffff' to hexadecimal number.", 1, 9},
        {"A { c: #ffzz; }", "Cannot convert 'ffzz' to hexadecimal number.", 1, 9},
        {"A { c: # ff; }", "syntax error.", 1, 9},
        {"A { n: 12345678901; }", "syntax error.", 1, 8},
        {"A { n: #00000000000; }", "syntax error.", 1, 8},
        {"A { s: \"ab\ncd\"; }", "syntax error.", 1, 8},
        {"A { s: \"ab", "syntax error.", 1, 8},
        {"A.b.c {}", "Duplicate class selector.", 1, 5},
        {"A#b#c {}", "Duplicate ID selector.", 1, 5},
        {"A > {}", "syntax error.", 1, 5},
        {"A. {}", "syntax error.", 1, 3},
        {"A { x: 1; ", "syntax error.", 1, 11},
        {"}", "syntax error.", 1, 1},
        {"{ A {} ", "syntax error.", 1, 8},
        {";", "syntax error.", 1, 1},
        {"A { x: 1 }", "syntax error.", 1, 10},
        {"A { x: @bad; }", "syntax error.", 1, 8},
        {"A { x: y z; }", "syntax error.", 1, 10},
        {"A B", "syntax error.", 1, 4},
        {"A { x: Refused { }; }", "Cannot create a type 'Refused" + cannotCreate, 1, 19},
        {"A { x: Refused {}\n ; }", "Cannot create a type 'Refused" + cannotCreate, 1, 18},
        {"x = Refused {};", "Cannot create a type 'Refused" + cannotCreate, 1, 15},
        {"a = \"s\" ;\r\na = \"t\" ;", "Duplicate constant symbol 'a'.", 2, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parseText(c.text);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->error.message, c.message);
        EXPECT_EQ(r->error.line, c.line);
        EXPECT_EQ(r->error.column, c.column);
    }
}

TEST(RsslParser, EmptySheetsAndRulesBeforeAnError) {
    // Empty text, whitespace, comments alone and an empty block all parse to no rules.
    for (const char* text : {"", "  \r\n\t", "// only a comment", "// a\n\n// b\n", "{ }"}) {
        auto r = parseText(text);
        EXPECT_TRUE(r->ok) << text;
        EXPECT_TRUE(r->sink.rules.empty()) << text;
    }
    auto r = parseText("A { x: 1; }\n{ B { y: 2; } }\nC { z: ; }\nD {}");
    EXPECT_FALSE(r->ok);
    ASSERT_EQ(r->sink.rules.size(), 2u);
    EXPECT_EQ(r->sink.rules[0].steps[0].typeName, "A");
    EXPECT_EQ(r->sink.rules[1].steps[0].typeName, "B");
    EXPECT_EQ(r->error.line, 3);
    // A parse without an error record still reports failure.
    const std::string bad = "}";
    kelp::io::MemoryInputStream in(bad.data(), bad.size());
    FakeFactory factory;
    Rules sink;
    // A null error pointer is accepted; the return value alone reports the failure.
    EXPECT_FALSE(parse(factory, nullptr, in, sink));
}

TEST(RsslParser, ConstantsAreScopedToTheirStatementList) {
    // Trace: the outer c is 1, and the block redefines c as 2 without a duplicate error, so A gets
    // 2. The inner block's B still sees 2 because its own c = 3 comes later, and C gets 3. D after
    // the block and E in a fresh block both see 1.
    auto r = parseText("c = 1;\n"
                       "{ c = 2; A { v: c; } { B { v: c; } c = 3; C { v: c; } } }\n"
                       "D { v: c; }\n"
                       "{ E { v: c; } }\n");
    ASSERT_TRUE(r->ok) << r->error.message;
    ASSERT_EQ(r->sink.rules.size(), 5u);
    const std::int32_t expected[] = {2, 2, 3, 1, 1};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(valueOf<LayoutProperty>(r->sink.rules[i].properties, "v"),
                  (LayoutProperty{5, expected[i]}))
            << i;
    }
    // A constant names only what was defined before it; a later property replaces an earlier.
    r = parseText("A { v: c; }\nc = 1;");
    EXPECT_EQ(r->error.message, "Undefined constant symbol 'c'.");
    r = parseText("a = 1px; b = a; A { v: b; v: 2; w: a; }");
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(valueOf<LayoutProperty>(r->sink.rules[0].properties, "v"), (LayoutProperty{5, 2}));
    EXPECT_EQ(valueOf<LayoutProperty>(r->sink.rules[0].properties, "w"), (LayoutProperty{1, 1}));
}

TEST(RsslParser, ObjectsAreMadeOncePerValueInTheOrderOfTheSheet) {
    auto r = parseText("s = Shape { c: 1; };\n"
                       "A { v: View { inner: Shape { c: 2; }; shared: s; }; w: s; }");
    ASSERT_TRUE(r->ok) << r->error.message;
    // Creation follows the sheet, inner objects first: the constant's Shape (0), the inner Shape
    // (1), then the View (2) that contains it. "shared: s" and "w: s" refer to object 0 and create
    // nothing new.
    ASSERT_EQ(r->factory.created.size(), 3u);
    EXPECT_EQ(r->factory.created[1]->type, "Shape");
    EXPECT_EQ(r->factory.created[2]->type, "View");
    auto view = r->factory.created[2];
    EXPECT_EQ(valueOf<std::shared_ptr<FakeObject>>(view->properties, "inner"),
              r->factory.created[1]);
    EXPECT_EQ(valueOf<std::shared_ptr<FakeObject>>(view->properties, "shared"),
              r->factory.created[0]);
    EXPECT_EQ(valueOf<std::shared_ptr<FakeObject>>(r->sink.rules[0].properties, "w"),
              r->factory.created[0]);
}

TEST(RsslParser, DeepNestingIsASyntaxErrorNotACrash) {
    // Ten thousand levels of blocks or of nested objects must end in a syntax error rather than
    // exhausting the stack.
    for (const char* unit : {"{", "A { x: O { y: O { z: "}) {
        std::string text;
        for (int i = 0; i < 10000; ++i) {
            text += unit;
        }
        auto r = parseText(text);
        EXPECT_FALSE(r->ok);
        EXPECT_EQ(r->error.message, "syntax error.");
    }
    // Nesting within the limit parses.
    std::string text;
    // kMaxNesting - 1 enclosing blocks plus the rule's own braces stay within the limit.
    for (int i = 1; i < kMaxNesting; ++i) {
        text += "{";
    }
    text += "A {}";
    for (int i = 1; i < kMaxNesting; ++i) {
        text += "}";
    }
    auto r = parseText(text);
    EXPECT_TRUE(r->ok) << r->error.message;
    EXPECT_EQ(r->sink.rules.size(), 1u);
}

// A stream that fails after some bytes, as a file whose read fails does.
class FailingStream : public kelp::io::InputStream {
public:
    // Once the text runs out, read throws IOException instead of signalling end of stream, so the
    // parse fails partway through the second rule.
    explicit FailingStream(std::string text) : text_(std::move(text)) {}
    int read() override {
        if (position_ >= text_.size()) {
            throw kelp::io::IOException();
        }
        return static_cast<unsigned char>(text_[position_++]);
    }

private:
    std::string text_;
    std::size_t position_ = 0;
};

TEST(RsslParser, StreamFailuresPassToTheCaller) {
    FailingStream in("A { x: 1; } B { y:");
    FakeFactory factory;
    Rules sink;
    ParseError error;
    // parse lets the exception through instead of turning it into a ParseError.
    EXPECT_THROW(parse(factory, &error, in, sink), kelp::io::IOException);
}

} // namespace
