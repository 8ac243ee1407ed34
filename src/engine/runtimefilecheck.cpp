/*
 * Checks that the scenario's listed run-time files exist and asks the user whether to go on when
 * some are missing. The prompt is a modal checker window unless a test has installed a replacement
 * function, which is then called instead.
 */
#include "engine/runtimefilecheck.h"

#include "platform/io/nativepath.h"
#include "ui/dialogs/runtimefilecheckerwindow.h"

#include <sys/stat.h>

namespace nov {

namespace {

// A function-local static, so the replacement exists on first use; while it is empty the window is
// shown.
RuntimeFileCheckPrompt& promptOverride() {
    static RuntimeFileCheckPrompt prompt;
    return prompt;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    // A failed stat and a directory both count as missing; any other kind of file counts as
    // present.
    return ::stat(kelp::io::toNativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

std::vector<std::string> findMissingRuntimeFiles(const std::vector<std::string>& names,
                                                 const std::string& scenarioDirectory) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        // The directory is joined as given, so it must end with a separator: "data/" and "a.png"
        // give "data/a.png", listed as "a.png (data/a.png)".
        std::string path = scenarioDirectory + name;
        if (!isRegularFile(path)) {
            missing.push_back(name + " (" + path + ")");
        }
    }
    return missing;
}

RuntimeFileCheckPrompt setRuntimeFileCheckPromptForTesting(RuntimeFileCheckPrompt prompt) {
    RuntimeFileCheckPrompt previous = std::move(promptOverride());
    promptOverride() = std::move(prompt);
    return previous;
}

bool showRuntimeFileCheckPrompt(const std::vector<std::string>& missing) {
    if (promptOverride()) {
        return promptOverride()(missing);
    }
    // Shown before the main window exists, so without an owner; only "Abort" stops.
    RuntimeFileCheckerWindow window(missing);
    return window.showModal(nullptr) != kDialogIdCancel;
}

} // namespace nov
