/*
 * Splits a byte stream into style-sheet tokens, reading it in blocks of kBufferSize bytes and
 * refilling only when peek has used the block up. next looks at the first byte and passes the rest
 * to readWord, readNumber, readString or readComment, which all move on through peek and consume.
 * Only consume changes line_ and column_, and next records them first, so each token carries the
 * position of its first byte.
 */
#include "ui/stylesheet/rssllexer.h"

#include "platform/io/inputstream.h"
#include "platform/text/codepage.h"

namespace kelp::rux::rssl {

namespace {

bool isLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isWordByte(int c) {
    return isLetter(c) || isDigit(c) || c == '-' || c == '_';
}

int digitValue(int c, int base) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (base == 16) {
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
    }
    return -1;
}

} // namespace

Lexer::Lexer(kelp::io::InputStream& in) : in_(in) {}

// Serves bytes from buffer_ while any remain; otherwise one read refills it from position 0. A
// count of 0, or one larger than the buffer, counts as the end of input and sets ended_ for good.
int Lexer::peek() {
    if (position_ < length_) {
        return buffer_[position_];
    }
    if (ended_) {
        return -1;
    }
    position_ = 0;
    length_ = in_.read(buffer_, kBufferSize);
    if (length_ == 0 || length_ > kBufferSize) {
        length_ = 0;
        ended_ = true;
        return -1;
    }
    return buffer_[position_];
}

// At the end of input nothing is taken but the column still moves on. A carriage return is taken
// without moving line or column, so CR LF is one line break.
void Lexer::consume() {
    const int c = peek();
    if (c < 0) {
        ++column_;
        return;
    }
    ++position_;
    if (c == '\n') {
        ++line_;
        column_ = 1;
    } else if (c != '\r') {
        ++column_;
    }
}

void Lexer::readWord(std::string& out) {
    while (isWordByte(peek())) {
        out.push_back(static_cast<char>(peek()));
        consume();
    }
}

// Takes up to 20 digits but accepts at most 10, so 12345678901 is consumed whole and marked
// Invalid. The value builds modulo 2^32 and is negated the same way: "-5" gives 0u - 5 =
// 0xFFFFFFFB, read back as -5, and "-#ff" gives -255.
void Lexer::readNumber(Token& token, int base, bool negative) {
    constexpr int kMaxConsumed = 20;
    constexpr int kMaxDigits = 10;
    std::uint32_t value = 0;
    int digits = 0;
    while (digits < kMaxConsumed) {
        const int d = digitValue(peek(), base);
        if (d < 0) {
            break;
        }
        value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
        ++digits;
        consume();
    }
    if (digits == 0 || digits > kMaxDigits) {
        token.kind = TokenKind::Invalid;
        return;
    }
    if (negative) {
        value = 0u - value;
    }
    token.kind = TokenKind::Number;
    token.value = static_cast<std::int32_t>(value);
}

// Only printable bytes and tab may come before the closing quote. A line break, another control
// byte, DEL or the end of input makes the token Invalid with empty text.
void Lexer::readString(Token& token) {
    consume(); // the opening quote
    for (;;) {
        const int c = peek();
        if (c < 0 || (c < 0x20 && c != '\t') || c == 0x7F) {
            token.kind = TokenKind::Invalid;
            token.text.clear();
            return;
        }
        consume();
        if (c == '"') {
            token.kind = TokenKind::String;
            return;
        }
        token.text.push_back(static_cast<char>(c));
        // After a double-byte lead byte, the next byte is kept as its trail whatever it is, so a
        // quote there does not close the string.
        if (kelp::isDbcsLeadByte(static_cast<unsigned char>(c))) {
            const int trail = peek();
            if (trail < 0) {
                token.kind = TokenKind::Invalid;
                token.text.clear();
                return;
            }
            token.text.push_back(static_cast<char>(trail));
            consume();
        }
    }
}

// Ends after the line feed and any carriage returns that follow it, or quietly at the end of
// input.
void Lexer::readComment() {
    // Both slashes are consumed already.
    for (;;) {
        const int c = peek();
        if (c < 0) {
            return;
        }
        consume();
        if (c == '\n') {
            break;
        }
    }
    while (peek() == '\r') {
        consume();
    }
}

Token Lexer::next() {
    Token token;
    token.line = line_;
    token.column = column_;
    const int c = peek();
    if (c < 0) {
        token.kind = TokenKind::End;
        return token;
    }
    // Any word other than these four, even an empty one, is consumed and gives Invalid.
    if (c == '@') {
        consume();
        std::string word;
        readWord(word);
        if (word == "auto") {
            token.kind = TokenKind::Auto;
        } else if (word == "none") {
            token.kind = TokenKind::None;
        } else if (word == "position-relative") {
            token.kind = TokenKind::Position;
            token.value = 0;
        } else if (word == "position-absolute") {
            token.kind = TokenKind::Position;
            token.value = 1;
        } else {
            token.kind = TokenKind::Invalid;
        }
        return token;
    }
    if (isLetter(c) || c == '_') {
        token.kind = TokenKind::Ident;
        readWord(token.text);
        return token;
    }
    if (c == '"') {
        readString(token);
        return token;
    }
    if (isSpace(c)) {
        token.kind = TokenKind::Space;
        while (isSpace(peek())) {
            consume();
        }
        return token;
    }
    if (isDigit(c)) {
        readNumber(token, 10, false);
        return token;
    }
    consume();
    const int n = peek();
    // After '-', a '#' gives a negative hexadecimal number, a digit a negative decimal one, and a
    // letter or '_' an identifier such as "-x". Anything else leaves a lone Punct '-'.
    if (c == '-') {
        if (n == '#') {
            consume();
            readNumber(token, 16, true);
        } else if (isDigit(n)) {
            readNumber(token, 10, true);
        } else if (isLetter(n) || n == '_') {
            token.kind = TokenKind::Ident;
            token.text = "-";
            readWord(token.text);
        } else {
            token.kind = TokenKind::Punct;
            token.value = c;
        }
        return token;
    }
    // '#' starts a number only before a digit: "#1a" is Number 26, while "#ff" is Punct '#' then
    // Ident "ff", which the parser converts itself.
    if (c == '#' && isDigit(n)) {
        readNumber(token, 16, false);
        return token;
    }
    if (c == '/' && n == '/') {
        consume();
        token.kind = TokenKind::Comment;
        readComment();
        return token;
    }
    // Any other byte, including those of 0x80 and above, is Punct with a value from 0 to 255.
    token.kind = TokenKind::Punct;
    token.value = c;
    return token;
}

} // namespace kelp::rux::rssl
