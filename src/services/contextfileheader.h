#pragma once

#include "platform/text/guid.h"
#include "services/contextmanager.h"

#include <array>
#include <memory>
#include <string>

namespace nov {

// The "RGMH" header in front of game files of a game that names itself (a GUID and a title):
// magic, version 1, size 8232, where the thumbnail's data lies (from the end of the header),
// the GUID and four 2048-byte UTF-16LE texts (title, an unused second text, chapter, comment),
// so that other programs can show a save without reading the rest.
class ContextFileHeaderRich : public ContextFileHeaderProvider {
public:
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::uint32_t kSize = 8232;
    static constexpr std::uint32_t kTextFieldBytes = 2048;

    ContextFileHeaderRich(std::shared_ptr<ContextSummarizer> chapter, const kelp::Guid& guid,
                          std::string title, std::shared_ptr<ContextSummarizer> comment,
                          std::shared_ptr<ContextSummarizer> thumbnail);

    void writeHeader(kelp::io::OutputStream& out, ContextManager& manager) override;
    bool checkHeader(kelp::io::InputStream& in, ContextManager& manager) override;

    // The 32-bit digest by which headers compare GUIDs.
    static std::uint32_t guidDigest(const std::uint8_t* bytes);
    // The text in UTF-16LE, cut to or padded with zero bytes to 2048 bytes.
    static std::array<char, kTextFieldBytes> textField(const std::string& text);

private:
    kelp::Guid guid_;
    std::string title_;
    std::string secondText_;
    std::string chapterText_;
    std::string commentText_;
    std::shared_ptr<ContextSummarizer> chapter_;
    std::shared_ptr<ContextSummarizer> comment_;
    std::shared_ptr<ContextSummarizer> thumbnail_;
};

} // namespace nov
