/*
 * Builds the user settings window and the command that opens it. TabHeader keeps radio buttons in
 * a button group and shows only the page, among the children of its pages panel, at the selected
 * index. ConfigWindowQuaven reads the "Tabs" list of the "ConfigWindow" map and adds a tab caption
 * and a page of the named type for each usable item. It closes on its Close button, on Escape or
 * on a right click. UserCmdConfigQuaven opens a new window on run, holds the pause state while the
 * window is open, and resumes and finishes the command when the window closes.
 */
#include "product/configwindow.h"

#include "enginecore/pausestate.h"
#include "platform/text/messagecatalog.h"
#include "product/audioconfigpanel.h"
#include "product/generalconfigpanel.h"
#include "scenario/qeloption.h"
#include "scenario/qelreader.h"
#include "services/windows/keymapconfigpanel.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/textlabel.h"

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::RoutedList;

// --- TabHeader ---

TabHeader::TabHeader(InputableComponent* parent, std::string id, std::string className)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "TabHeader") {
    // Changes of the group's selection arrive in onChange.
    group_.addChangeListener(this);
    setKeyEnabled(true);
    setVisible(true);
}

TabHeader::~TabHeader() {
    // Stops listening before the buttons go, so removing them does not call back into this header.
    group_.removeChangeListener(this);
    group_.removeAllButtons();
}

void TabHeader::addTab(const std::string& caption) {
    // The button is named by the count before insertion, so buttons are "tab0", "tab1" and so on
    // in order.
    auto button = makeComponent<kelp::rux::RadioButton>(
        this, "tab" + std::to_string(group_.count()), "tab-header-button");
    button->setText(caption);
    button->repaint();
    // Appended, so a button's group index equals its position in the header.
    group_.insertButton(group_.count(), kelp::rux::shareButton(std::move(button)));
}

void TabHeader::onChange(const kelp::core::ChangeEvent& event) {
    // Pages are matched by their position among the children of pages_, so tabs and pages must be
    // added in the same order; without a pages panel nothing changes.
    if (event.source != &group_ || pages_ == nullptr) {
        return;
    }
    const int32_t selected = group_.selectedIndex;
    int32_t k = 0;
    for (const auto& page : pages_->children()) {
        const bool visible = k == selected;
        // Only pages whose visibility differs are touched. Example: selectedIndex 1 with three
        // pages shows the second and hides the other two; an index outside 0..2 hides all of them.
        if (page->isVisible() != visible) {
            page->setVisible(visible);
        }
        ++k;
    }
}

// --- ConfigWindowQuaven ---

ConfigWindowQuaven::ConfigWindowQuaven(InputableComponent* parent,
                                       std::shared_ptr<nov::AudioManager> audio,
                                       std::shared_ptr<nov::QelReader> options,
                                       std::shared_ptr<nov::UserSettingManager> settings,
                                       std::shared_ptr<nov::VirtualFontNameTable> fonts)
    : Frame(parent, "", "nov-config"), audio_(std::move(audio)), options_(std::move(options)),
      settings_(std::move(settings)), fonts_(std::move(fonts)) {
    // The window listens to its own keys for Escape and to right button presses routed through it.
    setKeyEnabled(true);
    addKeyListener(this);
    addRoutedListener(RoutedList::RightButtonDown, this);
    build();
}

ConfigWindowQuaven::~ConfigWindowQuaven() = default;

void ConfigWindowQuaven::build() {
    auto header = makeComponent<kelp::rux::Panel>(this, "header", "nov-config-header");
    caption_ = makeComponent<kelp::rux::TextLabel>(header.get(), "caption", "nov-config-caption");
    caption_->setText(kelp::MessageCatalog::translate("User Settings"));

    auto body = makeComponent<kelp::rux::Panel>(this, "body", "nov-config-body");
    tabHeader_ = makeComponent<TabHeader>(body.get(), "config-tab-header", "nov-config-tab-header");
    tabBody_ = makeComponent<kelp::rux::Panel>(body.get(), "config-tab-body", "tab-body-panel");
    // The header switches the visibility of the children of tabBody_ as its selection changes.
    tabHeader_->setPages(tabBody_.get());

    const nov::QelOptionMapPtr config =
        nov::QelReader::getOptionMap(options_.get(), "ConfigWindow");
    const nov::QelOptionTuplePtr tabs = nov::asTuple(nov::QelOptionMap::find("Tabs", config));
    if (tabs) {
        int n = 0;
        for (const nov::QelOptionPtr& item : tabs->items()) {
            // The page id counts every list item, skipped ones too, while button ids count only
            // added tabs. With the second item skipped, the third item's page is "tab2-panel" and
            // its button is "tab1".
            const std::string pageId = "tab" + std::to_string(n) + "-panel";
            ++n;
            const nov::QelOptionMapPtr entry = nov::asMap(item);
            if (!entry) {
                continue;
            }
            std::string name = nov::QelOptionMap::getString("Name", entry, "");
            const std::string type = nov::QelOptionMap::getString("Type", entry, "");
            // Items lacking a name or a type, or with a type other than General, Audio and Key,
            // get neither tab nor page, which keeps tabs and pages in step.
            if (name.empty() || type.empty()) {
                continue;
            }
            // A caption the catalogue knows shows in the catalogue's language.
            name = kelp::MessageCatalog::translate(name.c_str());
            if (type == "General") {
                tabHeader_->addTab(name);
                auto page = makeComponent<GeneralConfigPanel>(tabBody_.get(), pageId,
                                                              "nov-config-general-panel");
                page->build(settings_, options_, audio_, fonts_, entry);
            } else if (type == "Audio") {
                tabHeader_->addTab(name);
                auto page = makeComponent<AudioConfigPanel>(tabBody_.get(), pageId,
                                                            "nov-config-audio-panel");
                page->build(options_.get(), audio_);
            } else if (type == "Key") {
                tabHeader_->addTab(name);
                // The key page is created without a build step.
                makeComponent<nov::KeyMapConfigPanel>(tabBody_.get(), pageId,
                                                      "nov-config-key-map-panel");
            }
        }
    }
    kelp::rux::ButtonGroup& group = tabHeader_->group();
    // Selecting the first tab raises the group change that hides every other page; with no tabs
    // the body stays empty.
    if (group.count() > 0 && group.selectedIndex != 0) {
        group.buttons()[0]->setSelected(true);
    }

    auto footer = makeComponent<kelp::rux::Panel>(this, "footer", "nov-config-footer");
    closeButton_ =
        makeComponent<kelp::rux::PushButton>(footer.get(), "close-button", "nov-config-close");
    closeButton_->setText(kelp::MessageCatalog::translate("Close"));
    closeButton_->repaint();
    // kCloseCommand reaches onAction through this listener.
    closeButton_->setActionCommand(kCloseCommand, 0, 0);
    closeButton_->addActionListener(this);

    // Size and centring come after all content exists, so they account for every page.
    updateSize();
    centerInParent();
}

void ConfigWindowQuaven::show(bool takeFocus) {
    Frame::show(takeFocus);
    // The mouse is captured once the window is shown; close releases it before the frame closes,
    // so the capture does not outlive the window.
    captureMouse(this, false);
}

void ConfigWindowQuaven::close() {
    releaseMouseCapture(this);
    Frame::close();
}

void ConfigWindowQuaven::onAction(const kelp::core::ActionEvent& event) {
    // The isOpen checks keep a close request from reaching a window that is already closed.
    if (isOpen() && event.command == kCloseCommand) {
        close();
    }
}

void ConfigWindowQuaven::keyDown(const kelp::imagecompo::KeyEvent& event) {
    if (isOpen() && kelp::rux::isKeyCommand(kelp::rux::kBasicEscape, event)) {
        close();
    }
}

void ConfigWindowQuaven::onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    if (isOpen()) {
        close();
        // Marks the press handled so that routing stops here.
        args.handled = true;
    }
}

// --- UserCmdConfigQuaven ---

UserCmdConfigQuaven::UserCmdConfigQuaven(std::shared_ptr<nov::UserSettingManager> settings,
                                         InputableComponent* parent,
                                         std::shared_ptr<nov::PauseState> pause,
                                         std::shared_ptr<nov::AudioManager> audio,
                                         std::shared_ptr<nov::VirtualFontNameTable> fonts,
                                         std::shared_ptr<nov::QelReader> options)
    : UserCmd("Config"), settings_(std::move(settings)), parent_(parent), pause_(std::move(pause)),
      audio_(std::move(audio)), fonts_(std::move(fonts)), options_(std::move(options)) {}

UserCmdConfigQuaven::~UserCmdConfigQuaven() {
    // A window still open when the command goes is closed, and the pause taken in run is lifted.
    if (window_) {
        window_->close();
        window_.reset();
        if (pause_) {
            pause_->resume();
        }
    }
}

void UserCmdConfigQuaven::run() {
    // The new window is built before the old one, if any, is closed and replaced.
    auto window = makeComponent<ConfigWindowQuaven>(parent_, audio_, options_, settings_, fonts_);
    if (window_) {
        window_->close();
    }
    window_ = std::move(window);
    // Closing the window calls onWindowClosed.
    window_->addFrameListener({this, &UserCmdConfigQuaven::onWindowClosed});
    window_->show(true);
    // The pause state is held while the window is open; onWindowClosed or the destructor resumes
    // it.
    if (pause_) {
        pause_->pause();
    }
}

void UserCmdConfigQuaven::onWindowClosed(const kelp::rux::FrameEvent& event) {
    // Ignores frames other than the current window, such as one that run has already replaced.
    if (!window_ || event.frame != window_.get()) {
        return;
    }
    if (pause_) {
        pause_->resume();
    }
    // Calls finish only when the command is still running.
    if (isRunning()) {
        finish(true);
    }
    // Released last, after the pause state and the command state are settled.
    window_.reset();
}

} // namespace quavensys
