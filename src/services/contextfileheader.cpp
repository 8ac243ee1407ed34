/*
 * Writes and checks the fixed header in front of game files. writeHeader takes the current chapter
 * and comment text from their summarizers and asks the manager where the thumbnail data lies, then
 * writes the fixed fields. checkHeader accepts a file only when the magic, version, size, GUID
 * digest and title match this game. It skips the offset, the size and the other three texts.
 */
#include "services/contextfileheader.h"

#include "platform/io/inputstream.h"
#include "platform/io/outputstream.h"
#include "platform/io/streamreaders.h"
#include "platform/text/codepage.h"
#include "scenario/streamwriters.h"

#include <cstring>

namespace nov {

namespace {

constexpr int kUtf16Le = 1200;

// A missing summarizer, or a summary that is not a string, leaves the previous text in place.
void currentText(ContextSummarizer* summarizer, std::string& text) {
    if (summarizer == nullptr) {
        return;
    }
    std::shared_ptr<ContextSummaryItem> item = summarizer->makeCurrentSummary();
    if (auto* string = dynamic_cast<ContextSummaryString*>(item.get())) {
        text = string->text;
    }
}

} // namespace

ContextFileHeaderRich::ContextFileHeaderRich(std::shared_ptr<ContextSummarizer> chapter,
                                             const kelp::Guid& guid, std::string title,
                                             std::shared_ptr<ContextSummarizer> comment,
                                             std::shared_ptr<ContextSummarizer> thumbnail)
    : guid_(guid), title_(std::move(title)), chapter_(std::move(chapter)),
      comment_(std::move(comment)), thumbnail_(std::move(thumbnail)) {}

std::array<char, ContextFileHeaderRich::kTextFieldBytes>
ContextFileHeaderRich::textField(const std::string& text) {
    // The field is zero-filled, so a short text is padded and an empty one stays all zeros.
    std::array<char, kTextFieldBytes> field{};
    if (!text.empty()) {
        std::string wide = kelp::encodeFromAcp(text.data(), text.data() + text.size(), kUtf16Le);
        // At most 2048 bytes are copied, so a longer encoded text is cut.
        std::memcpy(field.data(), wide.data(), std::min<std::size_t>(wide.size(), field.size()));
    }
    return field;
}

std::uint32_t ContextFileHeaderRich::guidDigest(const std::uint8_t* b) {
    // The first four bytes are read little-endian, the next four as two little-endian halves, and
    // the last eight as two big-endian words; the four words are XORed.
    std::uint32_t first = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
    std::uint32_t middle = (std::uint32_t(b[4] | (b[5] << 8)) << 16) | (b[6] | (b[7] << 8));
    std::uint32_t third = (std::uint32_t(b[8]) << 24) | (b[9] << 16) | (b[10] << 8) | b[11];
    std::uint32_t fourth = (std::uint32_t(b[12]) << 24) | (b[13] << 16) | (b[14] << 8) | b[15];
    return first ^ middle ^ third ^ fourth;
}

void ContextFileHeaderRich::writeHeader(kelp::io::OutputStream& out, ContextManager& manager) {
    currentText(chapter_.get(), chapterText_);
    currentText(comment_.get(), commentText_);
    // The offset is 0 without a thumbnail or when the manager does not find it, and the size then
    // is 0 too.
    std::uint64_t offset = thumbnail_ ? manager.summaryDataOffset(thumbnail_.get()) : 0;
    std::uint32_t size = offset != 0 ? thumbnail_->getDataSize() : 0;

    out.write("RGMH", 4);
    writeU32(out, kVersion);
    writeU32(out, kSize);
    kelp::io::writeU64(out, offset);
    writeU32(out, size);
    out.write(guid_.bytes.data(), 16);
    for (const std::string* text : {&title_, &secondText_, &chapterText_, &commentText_}) {
        std::array<char, kTextFieldBytes> field = textField(*text);
        out.write(field.data(), kTextFieldBytes);
    }
}

bool ContextFileHeaderRich::checkHeader(kelp::io::InputStream& in, ContextManager& /*manager*/) {
    std::string magic = kelp::io::readFixedString(in, 4);
    if (magic != "RGMH") {
        return false;
    }
    // The size is read only after the version matched; a mismatch in either fails the check.
    if (kelp::io::readU32(in) != kVersion || kelp::io::readU32(in) != kSize) {
        return false;
    }
    kelp::io::readU64(in);
    kelp::io::readU32(in);
    std::uint8_t guid[16];
    std::string guidBytes = kelp::io::readFixedString(in, 16);
    std::memcpy(guid, guidBytes.data(), 16);
    // Only digests are compared, so GUIDs with the same digest pass.
    if (guidDigest(guid) != guidDigest(guid_.bytes.data())) {
        return false;
    }
    // Each field is read into a buffer with a zero unit after it, so a full field ends too.
    std::array<char, kTextFieldBytes + 2> title{};
    std::string field = kelp::io::readFixedString(in, kTextFieldBytes);
    std::memcpy(title.data(), field.data(), kTextFieldBytes);
    // Chapter, comment and the second text are skipped; only the title is checked.
    for (int i = 0; i < 3; ++i) {
        kelp::io::skipExactly(in, kTextFieldBytes);
    }
    std::size_t units = 0;
    // Counts 16-bit units up to the first zero unit; a full field stops at 1024 units, on the zero
    // pad.
    while (title[units * 2] != 0 || title[units * 2 + 1] != 0) {
        ++units;
    }
    std::string decoded = units == 0
                              ? std::string()
                              : kelp::decodeToAcp(title.data(), title.data() + units * 2, kUtf16Le);
    // The decoded title must equal this game's title exactly.
    return decoded == title_;
}

} // namespace nov
