#pragma once

#include "screen/ref.h"
#include "services/framehider.h"
#include "services/playercmds.h"

#include <memory>

namespace kelp::imagecompo {
class InputableComponent;
}

namespace nov {

class ClickWaitWindow;
class MessageBoxFactory;

// The question boxes of "Exit" and "ReloadQel" as in-game message boxes on the factory's
// default parent.
class QuestionBoxFactoryRux : public QuestionBoxFactory {
public:
    explicit QuestionBoxFactoryRux(std::shared_ptr<MessageBoxFactory> boxes)
        : boxes_(std::move(boxes)) {}
    std::unique_ptr<QuestionBox> create(const std::string& text, std::int32_t flags,
                                        QuestionBoxListener& listener) override;

private:
    std::shared_ptr<MessageBoxFactory> boxes_;
};

// The click catcher of "HideFrames" as a click-wait window over the whole of a parent
// (normally the screen's root input component, not owned).
class ClickCatcherFactoryRux : public ClickCatcherFactory {
public:
    explicit ClickCatcherFactoryRux(kelp::imagecompo::InputableComponent* parent)
        : parent_(parent) {}
    std::unique_ptr<ClickCatcher> create(ClickCatcherListener& listener,
                                         bool messageVisible) override;

private:
    kelp::imagecompo::InputableComponent* parent_;
};

} // namespace nov
