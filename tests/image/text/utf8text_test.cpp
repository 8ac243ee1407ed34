#include "image/glyphcache.h"
#include "image/glyphrasterizerfreetype.h"
#include "image/text/fakeglyphrasterizer.h"
#include "image/textchar.h"
#include "image/textrasterizer.h"
#include "platform/text/acpoverride.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using kelp::image::FontSpec;
using kelp::image::glyphCache;
using kelp::image::readTextChar;
using kelp::image::TextChar;
using kelp::image::TextRasterizer;
using kelp::image::unicodeCharCode;
using texttest::FakeGlyphRasterizer;

struct Walked {
    int32_t code;
    size_t length;
    bool operator==(const Walked&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Walked& w) {
    return os << std::hex << "{0x" << uint32_t(w.code) << ", " << std::dec << w.length << "}";
}

// Every character of text in the system code page, up to the end the walker reports.
std::vector<Walked> walk(const std::string& text) {
    std::vector<Walked> out;
    size_t pos = 0;
    for (TextChar c = readTextChar(text.c_str()); c.length != 0;
         c = readTextChar(text.c_str() + pos)) {
        out.push_back({c.code, c.length});
        pos += c.length;
        if (out.size() > text.size()) {
            break; // a walker that stops advancing
        }
    }
    return out;
}

TEST(TextCharTest, WalksTheSystemCodePage) {
    struct Case {
        int acp;
        std::string text;
        std::vector<Walked> chars;
    };
    const Case cases[] = {
        // a, あ, 漢 and a character outside the BMP, each whole.
        {65001,
         "a\xE3\x81\x82\xE6\xBC\xA2\xF0\x9F\x98\x80",
         {{'a', 1},
          {unicodeCharCode(0x3042), 3},
          {unicodeCharCode(0x6F22), 3},
          {unicodeCharCode(0x1F600), 4}}},
        {65001, "\xC3\xA9\n", {{unicodeCharCode(0xE9), 2}, {'\n', 1}}},
        // A sequence cut short by the end: its bytes one by one.
        {65001, "a\xE3\x81", {{'a', 1}, {0xE3, 1}, {0x81, 1}}},
        // A sequence cut short by a line feed keeps the line feed.
        {65001, "\xE3\n", {{0xE3, 1}, {'\n', 1}}},
        // A lone continuation byte, an overlong form, a surrogate, beyond U+10FFFF.
        {65001,
         "\x80"
         "b",
         {{0x80, 1}, {'b', 1}}},
        {65001, "\xC0\xAF", {{0xC0, 1}, {0xAF, 1}}},
        {65001, "\xE0\x80\xAF", {{0xE0, 1}, {0x80, 1}, {0xAF, 1}}},
        {65001, "\xED\xA0\x80", {{0xED, 1}, {0xA0, 1}, {0x80, 1}}},
        {65001, "\xF4\x90\x80\x80", {{0xF4, 1}, {0x90, 1}, {0x80, 1}, {0x80, 1}}},
        // Shift JIS and Big5 as double-byte characters; a lead byte at the end ends the text.
        {932, "a\x82\xA0\x8A\xBF", {{'a', 1}, {0x82A0, 2}, {0x8ABF, 2}}},
        {932, "a\x82", {{'a', 1}}},
        {932, "\xE3\x81\x82", {{0xE381, 2}}},
        {950,
         "\xA7\x41"
         "b",
         {{0xA741, 2}, {'b', 1}}},
    };
    for (const Case& c : cases) {
        kelp::ScopedAcpForTesting acp(c.acp);
        EXPECT_EQ(walk(c.text), c.chars) << c.acp << " " << testing::PrintToString(c.text);
    }
}

TEST(TextCharTest, TaggedCodesCollideWithNothing) {
    EXPECT_NE(unicodeCharCode(0x82A0), 0x82A0);
    EXPECT_NE(unicodeCharCode(0x41), 0x41);
    EXPECT_TRUE(kelp::image::isUnicodeCharCode(unicodeCharCode(0x10FFFF)));
    EXPECT_FALSE(kelp::image::isUnicodeCharCode(0xFCFC));
    EXPECT_FALSE(kelp::image::isUnicodeCharCode(-1));
    EXPECT_EQ(kelp::image::unicodeOfCharCode(unicodeCharCode(0x1F600)), 0x1F600u);
}

// Fake font: glyph advance 10 unless set, height 16, ascent 12.
class Utf8LayoutTest : public ::testing::Test {
protected:
    Utf8LayoutTest()
        : text_(std::unique_ptr<FakeGlyphRasterizer>(fake_ = new FakeGlyphRasterizer())) {
        glyphCache().clear();
        EXPECT_TRUE(text_.setFont("fake", 16, 0, 400, 0, 0, 0));
    }
    ~Utf8LayoutTest() override { glyphCache().clear(); }

    kelp::ScopedAcpForTesting acp_{65001};
    FakeGlyphRasterizer* fake_;
    TextRasterizer text_;
};

TEST_F(Utf8LayoutTest, CharactersAreOneCellEach) {
    fake_->advances[unicodeCharCode(0x3042)] = 11;
    fake_->advances[unicodeCharCode(0x6F22)] = 12;
    fake_->advances[unicodeCharCode(0x1F600)] = 13;
    const char* text = "a\xE3\x81\x82\xE6\xBC\xA2\xF0\x9F\x98\x80";
    EXPECT_EQ(text_.measureLayout(text, 0, 0), (Rect{0, -12, 10 + 11 + 12 + 13, 16}));
    // Two lines, centred: the longer one sets the box.
    const Rect lines = text_.measureLayout("\xE3\x81\x82\xE3\x81\x82\na", 0, 1);
    EXPECT_EQ(lines.x, -11);
    EXPECT_EQ(lines.width, 22);
    // Malformed bytes are cells of their own.
    EXPECT_EQ(text_.measureLayout("\xE3\x81", 0, 0), (Rect{0, -12, 20, 16}));
}

TEST_F(Utf8LayoutTest, CodePointsAndDoubleByteCodesKeepTheirOwnGlyphs) {
    // U+82A0 and the Shift JIS code 0x82A0 are different characters with the same number.
    fake_->advances[0x82A0] = 30;
    fake_->advances[unicodeCharCode(0x82A0)] = 14;
    {
        kelp::ScopedAcpForTesting sjis(932);
        EXPECT_EQ(text_.measureLayout("\x82\xA0", 0, 0), (Rect{0, -12, 30, 16}));
    }
    EXPECT_EQ(text_.measureLayout("\xE8\x8A\xA0", 0, 0), (Rect{0, -12, 14, 16}));
}

TEST(Utf8FreeTypeTest, CodePointRendersAGlyph) {
    kelp::ScopedAcpForTesting acp(65001);
    kelp::image::GlyphRasterizerFreeType r;
    FontSpec spec;
    spec.face = "MS Gothic";
    spec.size = 32;
    spec.weight = 400;
    if (!r.createFont(spec) || r.resolvedFamily().rfind("IPA", 0) != 0) {
        GTEST_SKIP() << "IPA fonts are not installed";
    }
    ASSERT_TRUE(r.selectChar(unicodeCharCode(0x3042))); // あ
    EXPECT_GT(r.glyphMetrics().blackBoxWidth, 10);
    EXPECT_GT(r.glyphMetrics().blackBoxHeight, 10);
    const auto* image = r.glyphImage();
    ASSERT_NE(image, nullptr);
    int covered = 0;
    for (int32_t y = 0; y < image->height; ++y) {
        for (int32_t x = 0; x < image->width; ++x) {
            covered += *image->pixelAddress(x, y) != 0;
        }
    }
    EXPECT_GT(covered, 20);
}

// UTF-8 names no language: the generic face resolves for the language of the player's own texts
// (its catalogue's, Japanese), so that they never show as empty boxes; without a catalogue any
// face will do.
TEST(Utf8FreeTypeTest, GenericFaceCoversTheCatalogueLanguage) {
    kelp::ScopedAcpForTesting acp(65001);
    std::vector<std::string> japanese;
    for (const auto& face : kelp::image::listInstalledFaces(932)) {
        japanese.push_back(face.family);
    }
    if (japanese.empty()) {
        GTEST_SKIP() << "no Japanese fonts are installed";
    }
    kelp::MessageCatalog::resetForTesting();
    ASSERT_TRUE(kelp::MessageCatalog::loadDomain("QUAVENSYS"));
    kelp::MessageCatalog::selectDomain("QUAVENSYS");
    for (const char* face : {"sans-serif", "serif", "No Such Face Anywhere"}) {
        kelp::image::GlyphRasterizerFreeType r;
        FontSpec spec;
        spec.face = face;
        spec.size = 16;
        spec.weight = 400;
        ASSERT_TRUE(r.createFont(spec)) << face;
        EXPECT_NE(std::find(japanese.begin(), japanese.end(), r.resolvedFamily()), japanese.end())
            << face << ": " << r.resolvedFamily();
    }
    EXPECT_EQ(kelp::image::listInstalledFaces(65001).size(), japanese.size());
    kelp::MessageCatalog::resetForTesting();
}

} // namespace
