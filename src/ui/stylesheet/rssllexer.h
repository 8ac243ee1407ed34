#pragma once

#include <cstdint>
#include <string>

namespace kelp::io {
class InputStream;
}

// The tokens of the style-sheet language and the lexer that reads them from a byte stream.
namespace kelp::rux::rssl {

enum class TokenKind : std::int32_t {
    End = 0,      // end of input
    Invalid = 1,  // a malformed token
    Space = 2,    // a run of white space
    Comment = 3,  // "//" up to the end of the line
    Punct = 4,    // any other single byte; value = the byte
    Ident = 5,    // identifier
    Number = 6,   // decimal or hexadecimal integer
    String = 7,   // text in double quotes, without them
    Auto = 8,     // "@auto"
    None = 9,     // "@none"
    Position = 10 // "@position-relative" (value 0) or "@position-absolute" (value 1)
};

struct Token {
    TokenKind kind = TokenKind::End;
    std::int32_t value = 0;
    std::string text;
    std::int32_t column = 0;
    std::int32_t line = 0;

    bool isPunct(char c) const {
        return kind == TokenKind::Punct && value == static_cast<unsigned char>(c);
    }
};

// Reads tokens one after the other. Lines and columns start at 1 and count bytes: a carriage
// return moves neither, a line feed starts the next line at column 1. Failures of the stream
// pass to the caller.
class Lexer {
public:
    explicit Lexer(kelp::io::InputStream& in);
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    Token next();

private:
    static constexpr std::uint32_t kBufferSize = 4096;

    // The next byte (0..255), or -1 at the end of input; nothing is consumed.
    int peek();
    void consume();
    void readWord(std::string& out);
    void readNumber(Token& token, int base, bool negative);
    void readString(Token& token);
    void readComment();

    kelp::io::InputStream& in_;
    unsigned char buffer_[kBufferSize];
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    bool ended_ = false;
    std::int32_t line_ = 1;
    std::int32_t column_ = 1;
};

} // namespace kelp::rux::rssl
