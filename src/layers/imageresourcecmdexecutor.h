#pragma once

#include "enginecore/codecmdexecutor.h"

#include <memory>

namespace nov {

class QelReader;

// Lets the scenario test image resources before it uses them: 52 counts which of a set of
// image resources load (with a branch), 53 asks for the size and origin of one image. Images
// are fetched through the image cache and let go again at once.
class ImageResourceCmdExecutor : public NoBlockCodeCmdExecutorImpl<ImageResourceCmdExecutor> {
public:
    static const CodeCmdEntry<ImageResourceCmdExecutor> kCommandTable[];

    explicit ImageResourceCmdExecutor(std::shared_ptr<QelReader> reader);

private:
    void cmdCheckImages();
    void cmdQueryImage();

    std::shared_ptr<QelReader> reader_;
};

} // namespace nov
