#pragma once

#include "ui/dialogs/modaldialog.h"

#include <memory>
#include <string>
#include <vector>

namespace kelp::core {
class Window;
}

namespace nov {

// The start-up dialog that lists the scenario's missing run-time files (sorted) and lets the
// user stop ("Abort", the default button, also Escape and the close box) or go on
// ("Continue").
class RuntimeFileCheckerWindow {
public:
    static constexpr int kListId = 1000;
    static constexpr int kMissingTextId = 1001;
    static constexpr int kAdviceTextId = 1002;

    // The names are read only while the dialog is shown.
    explicit RuntimeFileCheckerWindow(const std::vector<std::string>& missingFiles)
        : missingFiles_(missingFiles) {}
    virtual ~RuntimeFileCheckerWindow() = default;

    // Runs the dialog: 1 for "Continue", 2 for "Abort", -1 when it cannot be shown.
    int showModal(const std::shared_ptr<kelp::core::Window>& owner);

    // The dialog: its caption, buttons, list and texts in dialog units.
    static DialogTemplate buildTemplate();

    virtual int handleMessage(DialogWindow& dialog, unsigned message, std::uintptr_t first,
                              std::intptr_t second);

private:
    void fillList(DialogWindow& dialog);

    const std::vector<std::string>& missingFiles_;
};

} // namespace nov
