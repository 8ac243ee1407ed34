/*
 * Provides a save-slot button and a hover tip for it. The button's body panel lets the mouse
 * through, so clicks land on the button itself. The body holds either a caption or a slot number,
 * chosen once by withCaption, plus a thumbnail and a date line. The chapter and comment are kept
 * as strings rather than shown on the button. The tip stays hidden and does not take input until
 * its timer runs, and it shows only the lines whose text is not empty.
 */
#include "product/saveslotbutton.h"

#include "ui/widgets/imagelabel.h"
#include "ui/widgets/textlabel.h"

namespace quavensys {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::rux::ImageLabel;
using kelp::rux::Panel;
using kelp::rux::TextLabel;

SaveSlotButton::SaveSlotButton(InputableComponent* parent, std::string id, std::string className,
                               bool withCaption)
    : PushButton(parent, std::move(id), className) {
    // Child class names are derived from the button's own class name, so each slot style can
    // restyle its parts together.
    body_ = makeComponent<Panel>(this, "", className + "-body");
    body_->setMouseTransparent(true);
    body_->setKeyEnabled(false);
    body_->setVisible(true);
    // A captioned button has no number label, so setNumber then does nothing.
    if (withCaption) {
        caption_ = makeComponent<TextLabel>(body_.get(), "", className + "-caption");
        caption_->setVisible(true);
    }
    thumbnail_ = makeComponent<ImageLabel>(body_.get(), "", className + "-thumbnail");
    thumbnail_->setVisible(true);
    info_ = makeComponent<Panel>(body_.get(), "", className + "-info");
    info_->setKeyEnabled(false);
    info_->setVisible(true);
    if (!withCaption) {
        number_ = makeComponent<TextLabel>(info_.get(), "", className + "-number");
        number_->setVisible(true);
    }
    date_ = makeComponent<TextLabel>(info_.get(), "", className + "-date");
    date_->setVisible(true);
}

SaveSlotButton::~SaveSlotButton() = default;

void SaveSlotButton::setNumber(int32_t slotIndex) {
    if (!number_) {
        return;
    }
    // Slots are shown counting from one, so index 0 reads "1". Widening to 64 bits keeps INT32_MAX
    // from overflowing.
    number_->setText(std::to_string(int64_t(slotIndex) + 1));
    number_->repaint();
}

void SaveSlotButton::setCaption(const std::string& text) {
    if (caption_) {
        caption_->setText(text);
    }
}

void SaveSlotButton::setData(std::shared_ptr<kelp::image::Image> thumbnail,
                             const std::string& dateText, const std::string& chapter,
                             const std::string& comment) {
    hasData_ = true;
    // A filled slot uses its thumbnail both when the button is enabled and when it is disabled.
    setThumbnailImages(thumbnail, thumbnail);
    date_->setText(dateText);
    chapter_ = chapter;
    comment_ = comment;
}

void SaveSlotButton::clearData(std::shared_ptr<kelp::image::Image> enabledImage,
                               std::shared_ptr<kelp::image::Image> disabledImage) {
    hasData_ = false;
    setThumbnailImages(std::move(enabledImage), std::move(disabledImage));
    date_->setText("");
    chapter_.clear();
    comment_.clear();
}

void SaveSlotButton::setThumbnailImages(std::shared_ptr<kelp::image::Image> enabledImage,
                                        std::shared_ptr<kelp::image::Image> disabledImage) {
    enabledImage_ = std::move(enabledImage);
    disabledImage_ = std::move(disabledImage);
    // The image is chosen from the enabled state at the time of the call; it is not chosen again
    // here when that state changes.
    thumbnail_->setImage(modelEnabled() ? enabledImage_ : disabledImage_);
    thumbnail_->repaint();
}

SaveInfoTip::SaveInfoTip(InputableComponent* parent, std::string id, std::string className)
    : Panel(parent, std::move(id), className) {
    // Starts hidden and ignores keys and the mouse; run() makes it visible once its timer fires.
    setVisible(false);
    setKeyEnabled(false);
    setMouseEnabled(false);
    setMouseTransparent(true);
    chapter_ = makeComponent<TextLabel>(this, "", className + "-chapter");
    chapter_->setVisible(true);
    comment_ = makeComponent<TextLabel>(this, "", className + "-comment");
    comment_->setVisible(true);
}

SaveInfoTip::~SaveInfoTip() {
    // Stops a pending show, so run() cannot reach a tip that is being destroyed.
    kelp::core::TimerTask::cancel(this);
}

void SaveInfoTip::setTexts(const std::string& chapter, const std::string& comment) {
    chapter_->setText(chapter);
    comment_->setText(comment);
    // An empty text takes no line: its label leaves the tip until it has a text again.
    removeChild(chapter_.get());
    removeChild(comment_.get());
    if (!chapter.empty()) {
        addChild(chapter_.get());
    }
    if (!comment.empty()) {
        addChild(comment_.get());
    }
    // The size follows the lines now present. For example, an empty chapter with a comment "x"
    // sizes the tip for the comment line alone.
    updateSize();
}

void SaveInfoTip::run() {
    setVisible(true);
}

} // namespace quavensys
