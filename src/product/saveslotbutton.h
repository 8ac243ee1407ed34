#pragma once

#include "imagemodel/image.h"
#include "platform/frame/timertask.h"
#include "screen/ref.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/uicomponent.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelp::rux {
class ImageLabel;
class TextLabel;
} // namespace kelp::rux

// The product's own windows: saving and loading, notices and the quick commands.
namespace quavensys {

// One save slot of the save/load window: a push button showing the slot's thumbnail, its number
// (normal slots) or caption (special slots) and its save date. It remembers whether the slot's
// file had summaries, the chapter and comment for the information tip, and the two thumbnails
// to show while it is enabled or disabled. Every child is mouse transparent, so the pointer
// always lands on the button itself. Children's classes are the button's class followed by
// "-body", "-caption", "-thumbnail", "-info", "-number" and "-date".
class SaveSlotButton : public kelp::rux::PushButton {
public:
    SaveSlotButton(kelp::imagecompo::InputableComponent* parent, std::string id,
                   std::string className, bool withCaption);
    ~SaveSlotButton() override;

    // The number label shows slotIndex + 1; a button with a caption has none.
    void setNumber(int32_t slotIndex);
    void setData(std::shared_ptr<kelp::image::Image> thumbnail, const std::string& dateText,
                 const std::string& chapter, const std::string& comment);
    void clearData(std::shared_ptr<kelp::image::Image> enabledImage,
                   std::shared_ptr<kelp::image::Image> disabledImage);
    // Stores both and shows the one that belongs to the model's enabled flag now.
    void setThumbnailImages(std::shared_ptr<kelp::image::Image> enabledImage,
                            std::shared_ptr<kelp::image::Image> disabledImage);
    void setCaption(const std::string& text);

    bool hasData() const { return hasData_; }
    const std::string& chapter() const { return chapter_; }
    const std::string& comment() const { return comment_; }
    const std::shared_ptr<kelp::image::Image>& enabledImage() const { return enabledImage_; }
    const std::shared_ptr<kelp::image::Image>& disabledImage() const { return disabledImage_; }
    kelp::rux::Panel* body() const { return body_.get(); }
    kelp::rux::TextLabel* captionLabel() const { return caption_.get(); }
    kelp::rux::ImageLabel* thumbnail() const { return thumbnail_.get(); }
    kelp::rux::TextLabel* numberLabel() const { return number_.get(); }
    kelp::rux::TextLabel* dateLabel() const { return date_.get(); }

private:
    bool hasData_ = false;
    kelp::imagecompo::Ref<kelp::rux::Panel> body_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> caption_;
    kelp::imagecompo::Ref<kelp::rux::ImageLabel> thumbnail_;
    kelp::imagecompo::Ref<kelp::rux::Panel> info_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> number_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> date_;
    std::string chapter_;
    std::string comment_;
    std::shared_ptr<kelp::image::Image> enabledImage_;
    std::shared_ptr<kelp::image::Image> disabledImage_;
};

// The small panel that shows the chapter and comment of the slot under the pointer or the
// focus. The save/load window fills and places it and schedules its timer task; the tip makes
// itself visible when the task runs. It never takes the pointer or the focus.
class SaveInfoTip : public kelp::rux::Panel, public kelp::core::TimerTask {
public:
    SaveInfoTip(kelp::imagecompo::InputableComponent* parent, std::string id,
                std::string className);
    ~SaveInfoTip() override;

    // Sets both texts and sizes the tip from its style; an empty text takes no line. Position
    // and visibility stay.
    void setTexts(const std::string& chapter, const std::string& comment);
    void run() override;

    kelp::rux::TextLabel* chapterLabel() const { return chapter_.get(); }
    kelp::rux::TextLabel* commentLabel() const { return comment_.get(); }

private:
    kelp::imagecompo::Ref<kelp::rux::TextLabel> chapter_;
    kelp::imagecompo::Ref<kelp::rux::TextLabel> comment_;
};

} // namespace quavensys
