#include "engine/runtimefilecheck.h"

#include "platform/frame/appsdl.h"
#include "platform/text/codepage.h"
#include "platform/text/log.h"
#include "platform/text/messagecatalog.h"
#include "platform/io/nativepath.h"

#include <SDL.h>
#include <sys/stat.h>

namespace nov {

namespace {

RuntimeFileCheckPrompt& promptOverride() {
    static RuntimeFileCheckPrompt prompt;
    return prompt;
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(kelp::io::toNativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

} // namespace

std::vector<std::string> findMissingRuntimeFiles(const std::vector<std::string>& names,
                                                 const std::string& scenarioDirectory) {
    std::vector<std::string> missing;
    for (const std::string& name : names) {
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
    using kelp::MessageCatalog;
    std::string text = MessageCatalog::translate("The following files is missing.");
    text += "\n\n";
    for (const std::string& file : missing) {
        text += file;
        text += "\n";
    }
    text += "\n";
    text += MessageCatalog::translate("Try re-install and restart application.");
    std::string caption = MessageCatalog::translate("Runtime File Checker Error");
    std::string abortLabel = kelp::acpToUtf8(MessageCatalog::translate("Abort"));
    std::string continueLabel = kelp::acpToUtf8(MessageCatalog::translate("Continue"));
    const int kAbort = 0;
    const int kContinue = 1;
    SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kAbort, abortLabel.c_str()},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kContinue, continueLabel.c_str()},
    };
    std::string utf8Text = kelp::acpToUtf8(text);
    std::string utf8Caption = kelp::acpToUtf8(caption);
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_ERROR;
    data.window = kelp::core::getMainWindowHandle();
    data.title = utf8Caption.c_str();
    data.message = utf8Text.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    int pressed = kContinue;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) {
        kelp::core::log(3, "%s", text.c_str());
        return true;
    }
    return pressed != kAbort;
}

} // namespace nov
