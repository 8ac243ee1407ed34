/*
 * Carries out scenario commands 52 and 53 from kCommandTable. Each reads tagged arguments until
 * the end marker, fetches image resources through getImageResource with the held reader, and
 * writes the results into the element references its arguments named. Command 52 may also move the
 * code position. No image is kept past the call that fetched it.
 */
#include "layers/imageresourcecmdexecutor.h"

#include "layers/imageresource.h"

#include <optional>

namespace nov {

const CodeCmdEntry<ImageResourceCmdExecutor> ImageResourceCmdExecutor::kCommandTable[] = {
    {52, false, &ImageResourceCmdExecutor::cmdCheckImages},
    {53, false, &ImageResourceCmdExecutor::cmdQueryImage},
    {0, false, nullptr},
};

ImageResourceCmdExecutor::ImageResourceCmdExecutor(std::shared_ptr<QelReader> reader)
    : reader_(std::move(reader)) {}

void ImageResourceCmdExecutor::cmdCheckImages() {
    CodeReader& code = reader();
    std::int32_t found = 0;
    std::int32_t missing = 0;
    std::optional<drovm::ElementRef> foundRef;
    std::optional<drovm::ElementRef> missingRef;
    std::optional<std::int32_t> allFoundTarget;
    std::optional<std::int32_t> missingTarget;
    // Tag 0 may repeat, and a repeated index is counted again; any other tag overwrites an earlier
    // one of the same kind. Every argument is read before any result is written.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        switch (tag) {
        case 0:
            // Fetched and let go at once: nothing stays loaded on this command's account.
            if (getImageResource(reader_.get(), code.evaluateInt())) {
                ++found;
            } else {
                ++missing;
            }
            break;
        case 1:
            foundRef.emplace(code.readReference());
            break;
        case 2:
            missingRef.emplace(code.readReference());
            break;
        case 3:
            allFoundTarget = code.evaluateInt();
            break;
        case 4:
            missingTarget = code.evaluateInt();
            break;
        default:
            // An unknown tag still has its argument evaluated, so the reader stays at the next
            // tag.
            code.evaluateVoid();
            break;
        }
    }
    if (foundRef) {
        foundRef->setInt(found);
    }
    if (missingRef) {
        missingRef->setInt(missing);
    }
    // missing is either zero or not, so at most one jump happens. With no tag 0 at all, missing is
    // 0 and the all-found target is taken. Three indices with one failing give found 2, missing 1
    // and a jump to missingTarget.
    if (allFoundTarget && missing == 0) {
        code.setPosition(*allFoundTarget);
    }
    if (missingTarget && missing > 0) {
        code.setPosition(*missingTarget);
    }
}

void ImageResourceCmdExecutor::cmdQueryImage() {
    CodeReader& code = reader();
    std::int32_t index = -1;
    std::optional<drovm::ElementRef> refs[5];
    // Tags 1 to 5 fill refs[0..4]: loaded flag, width, height, originX, originY. Without tag 0 the
    // index stays -1, which gives null, so the flag reads false and every number reads 0.
    for (std::uint8_t tag = code.readTag(); tag != CodeReader::kEndOfArguments;
         tag = code.readTag()) {
        if (tag == 0) {
            index = code.evaluateInt();
        } else if (tag >= 1 && tag <= 5) {
            refs[tag - 1].emplace(code.readReference());
        } else {
            code.evaluateVoid();
        }
    }
    std::shared_ptr<kelp::image::Image> image = getImageResource(reader_.get(), index);
    if (refs[0]) {
        refs[0]->setBool(image != nullptr);
    }
    const std::int32_t values[4] = {image ? image->width : 0, image ? image->height : 0,
                                    image ? image->originX : 0, image ? image->originY : 0};
    for (int i = 0; i < 4; ++i) {
        if (refs[i + 1]) {
            refs[i + 1]->setInt(values[i]);
        }
    }
}

} // namespace nov
