/*
 * Builds the pop-up main menu and the user command that opens it. UserCmdMainMenuRux::run pauses
 * the scenario, makes a MainMenuWindowRux, fills it from its stored name pairs through addItem,
 * shows it and places it at the pointer. Each button click reaches onAction or onChange, which map
 * the button back to its item through findItem and start a command through runUserCommand. The
 * window is passed as the command's sender, so onUserCmdFinished gets the result. The window's
 * state_ (ready, running, closed) blocks a second command while one runs and keeps close from
 * running twice. Closing the frame calls back onWindowClosed, which finishes the command and
 * resumes the pause.
 */
#include "services/windows/mainmenu.h"

#include "enginecore/pausestate.h"
#include "platform/text/messagecatalog.h"
#include "scenario/qeloption.h"
#include "screen/screeninputcomponent.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/keycommands.h"

#include <algorithm>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::RoutedList;

// A null tuple gives an empty list. Elements that are neither a string nor a map, and maps with an
// empty or missing "On", end with an empty first name and are dropped.
std::vector<std::pair<std::string, std::string>>
readMainMenuItems(const std::shared_ptr<QelOptionTuple>& items) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!items) {
        return out;
    }
    for (const QelOptionPtr& item : items->items()) {
        std::string first;
        std::string second;
        if (auto* text = dynamic_cast<const QelOptionString*>(item.get())) {
            first = text->text();
        } else if (auto map = std::dynamic_pointer_cast<QelOptionMap>(item)) {
            first = QelOptionMap::getString("On", map, "");
            second = QelOptionMap::getString("Off", map, "");
        }
        if (!first.empty()) {
            out.emplace_back(std::move(first), std::move(second));
        }
    }
    return out;
}

MainMenuWindowRux::MainMenuWindowRux(InputableComponent* parent)
    : Frame(parent, "", "nov-mainmenu") {
    setKeyEnabled(true);
    addKeyListener(this);
    addRoutedListener(RoutedList::LeftButtonDown, this);
    addRoutedListener(RoutedList::RightButtonDown, this);
}

// Commands are shared pointers and may outlive the window, so each one whose sender is still this
// window is unhooked. Senders set by anything else are left alone.
MainMenuWindowRux::~MainMenuWindowRux() {
    for (MainMenuItem& item : items_) {
        if (item.first && item.first->getSender() == this) {
            item.first->setSender(nullptr);
        }
        if (item.second && item.second->getSender() == this) {
            item.second->setSender(nullptr);
        }
    }
}

// A command that is null, disabled or already running cannot be started from the menu.
bool MainMenuWindowRux::isUsable(const UserCmd* command) {
    return command != nullptr && command->isEnabled() && !command->isRunning();
}

void MainMenuWindowRux::addItem(const std::string& first, UserCmdManager& commands,
                                const std::string& second) {
    // The cancel entry is made fresh here instead of being looked up in the manager.
    if (first == "MainMenuCancel") {
        addItemButton(std::make_shared<UserCmdMainMenuCancel>(), nullptr);
        return;
    }
    std::shared_ptr<UserCmd> a = commands.findCmd(first);
    if (!a) {
        return;
    }
    addItemButton(std::move(a), second.empty() ? nullptr : commands.findCmd(second));
}

void MainMenuWindowRux::addItemButton(std::shared_ptr<UserCmd> first,
                                      std::shared_ptr<UserCmd> second) {
    // The index is the item's place in items_ and becomes the button's action command. Items are
    // found again by button pointer in findItem, not by this number.
    const auto index = int32_t(items_.size());
    const std::string id = "button" + first->getName();
    Ref<kelp::rux::AbstractButton> button;
    // An item with a second command gets a toggle button, and its clicks go through onChange. A
    // plain item gets a push button handled by onAction.
    if (second) {
        button = makeComponent<kelp::rux::ToggleButton>(this, id, "nov-mainmenu-item-button");
    } else {
        button = makeComponent<kelp::rux::PushButton>(this, id, "nov-mainmenu-item-button");
    }
    button->setText(kelp::MessageCatalog::translate(first->getName().c_str()));
    button->repaint();
    button->setActionCommand(index, 0, 0);
    button->setVisible(true);
    MainMenuItem item{std::move(first), std::move(second), button};
    updateItemState(item);
    items_.push_back(std::move(item));
    button->addActionListener(this);
    button->addChangeListener(this);
}

// The button is enabled when either command can start. It shows as selected only when the first
// cannot start but the second can. For example, a running "On" command with a usable "Off" shows
// the toggle on, and deselecting it then runs "Off".
void MainMenuWindowRux::updateItemState(MainMenuItem& item) {
    kelp::rux::AbstractButton& b = *item.button;
    const bool firstUsable = isUsable(item.first.get());
    const bool secondUsable = isUsable(item.second.get());
    const bool enabled = firstUsable || secondUsable;
    if (b.updateEnabled(enabled)) {
        b.repaint();
    }
    b.setSelected(!firstUsable && secondUsable);
}

void MainMenuWindowRux::show(bool takeFocus) {
    // The size is fixed before showing, and moveInside later clamps with it.
    updateSize();
    Frame::show(takeFocus);
    // The capture lets presses outside the window reach onMouseLeftButtonDown and
    // onMouseRightButtonDown, which close the menu.
    captureMouse(this, false);
}

void MainMenuWindowRux::close() {
    Frame::close();
    // Once kClosed, runUserCommand, keyDown, clickOutside and onUserCmdFinished all stop acting.
    state_ = kClosed;
}

void MainMenuWindowRux::moveInside(int32_t x, int32_t y) {
    Component* p = parent();
    if (p == nullptr) {
        return;
    }
    const Rect area = p->bounds();
    const Rect placed = computeBounds(kelp::rux::Size{area.width, area.height});
    if (isAbsolute()) {
        setPosition(placed.x, placed.y);
        return;
    }
    // The style's offset is added, then clamped to the parent's left/top, then its right/bottom in
    // 64 bits so the sums cannot overflow. Example: area {0,0,800,600}, x 780, placed.x 10, width
    // 100 gives nx 790, and 890 > 800 moves it to 700. The right/bottom clamp runs last, so it
    // wins when the window is larger than the parent.
    int32_t nx = std::max(x + placed.x, area.x);
    int32_t ny = std::max(y + placed.y, area.y);
    const int32_t w = bounds().width;
    const int32_t h = bounds().height;
    if (int64_t(nx) + w > int64_t(area.x) + area.width) {
        nx = area.x + area.width - w;
    }
    if (int64_t(ny) + h > int64_t(area.y) + area.height) {
        ny = area.y + area.height - h;
    }
    setPosition(nx, ny);
}

const MainMenuWindowRux::MainMenuItem* MainMenuWindowRux::findItem(const void* source) const {
    for (const MainMenuItem& item : items_) {
        if (static_cast<const void*>(item.button.get()) == source) {
            return &item;
        }
    }
    return nullptr;
}

void MainMenuWindowRux::onAction(const kelp::core::ActionEvent& event) {
    const MainMenuItem* item = findItem(event.source);
    if (item == nullptr) {
        return;
    }
    // For a toggle item the command has already been run by onChange, so the click only closes the
    // menu.
    if (item->second) {
        if (state_ != kClosed) {
            close();
        }
        return;
    }
    runUserCommand(true, item->first.get());
}

void MainMenuWindowRux::onChange(const kelp::core::ChangeEvent& event) {
    const MainMenuItem* item = findItem(event.source);
    // Only toggle items react, and only to changes of their selected bit. A newly selected toggle
    // runs the first command, and a deselected one runs the second.
    if (item == nullptr || !item->second || (event.what & kelp::rux::kButtonSelected) == 0) {
        return;
    }
    const bool selected = (event.value & kelp::rux::kButtonSelected) != 0;
    runUserCommand(false, selected ? item->first.get() : item->second.get());
}

void MainMenuWindowRux::runUserCommand(bool closeFirst, UserCmd* command) {
    // Only the ready state may start a command. kRunning blocks further clicks until
    // onUserCmdFinished.
    if (state_ != kReady || command == nullptr) {
        return;
    }
    state_ = kRunning;
    const bool usable = isUsable(command);
    // Plain entries hide the menu and release the mouse before the command starts, so the
    // command's own input is not captured by the menu.
    if (closeFirst) {
        setVisible(false);
        releaseMouseCapture(this);
    }
    if (usable) {
        // Passing this as sender makes onUserCmdFinished the callback. If the start fails, the
        // menu goes back to ready.
        if (!command->start({}, this)) {
            state_ = kReady;
        }
        return;
    }
    if (closeFirst) {
        close();
    } else {
        state_ = kReady;
    }
}

void MainMenuWindowRux::onUserCmdFinished(UserCmd& /*command*/, bool /*result*/) {
    if (state_ == kClosed) {
        return;
    }
    // Still visible means the toggle path, so the menu accepts more clicks. Hidden means a plain
    // entry ran, so the menu now closes.
    if (isVisible()) {
        state_ = kReady;
    } else {
        close();
    }
}

void MainMenuWindowRux::keyDown(const kelp::imagecompo::KeyEvent& event) {
    // Only Escape aimed at the window itself closes it, and only while no command runs.
    if (state_ == kReady && event.component == this &&
        kelp::rux::isKeyCommand("Basic.Escape", event)) {
        close();
    }
}

void MainMenuWindowRux::clickOutside(kelp::imagecompo::RoutedMouseEventArgs& args) {
    if (state_ == kReady) {
        close();
        args.handled = true;
    }
}

void MainMenuWindowRux::onMouseLeftButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    clickOutside(args);
}

void MainMenuWindowRux::onMouseRightButtonDown(kelp::imagecompo::RoutedMouseEventArgs& args) {
    clickOutside(args);
}

UserCmdMainMenuRux::UserCmdMainMenuRux(kelp::imagecompo::ScreenInputComponent* parent,
                                       PauseState& pause, UserCmdManager& commands)
    : UserCmd("MainMenu"), parent_(parent), pause_(pause), commands_(commands) {}

// When the menu is still open, the pause taken in run is balanced here.
UserCmdMainMenuRux::~UserCmdMainMenuRux() {
    if (window_) {
        window_->close();
        window_.reset();
        pause_.resume();
    }
}

void UserCmdMainMenuRux::addItem(std::string first, std::string second) {
    items_.emplace_back(std::move(first), std::move(second));
}

void UserCmdMainMenuRux::run() {
    // An earlier window is closed before being replaced. Items are rebuilt from names on each run,
    // so each lookup reflects the manager's current commands.
    pause_.pause();
    if (window_) {
        window_->close();
    }
    window_ = makeComponent<MainMenuWindowRux>(parent_);
    for (const auto& [first, second] : items_) {
        window_->addItem(first, commands_, second);
    }
    window_->addFrameListener({this, &UserCmdMainMenuRux::onWindowClosed});
    window_->show(true);
    // Without a parent the menu is placed relative to the origin. Placing runs after show, whose
    // updateSize gives the size that the clamping uses.
    const kelp::imagecompo::Point at =
        parent_ != nullptr ? parent_->pointerPosition() : kelp::imagecompo::Point{};
    window_->moveInside(at.x, at.y);
}

void UserCmdMainMenuRux::onWindowClosed(const kelp::rux::FrameEvent& event) {
    // Events from another frame, or arriving after the window was dropped, are ignored.
    if (!window_ || event.frame != window_.get()) {
        return;
    }
    finish(true);
    pause_.resume();
    window_.reset();
}

} // namespace nov
