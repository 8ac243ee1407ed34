/*
 * Shows the laid-out message history in a scrolling window. MessageHistoryBox lays out the buffer
 * into a book once, then keeps page buttons only for the pages inside the view, creating and
 * releasing them in updateVisiblePages as the scroll position changes, with one message-sync bar
 * per run of pages that share a message number. Clicking a page plays its voices through
 * MessageHistoryVoicePlayer and, when copying is on, puts its text on the clipboard; clicking a
 * bar plays the voices of the whole message. MessageHistoryWindowRux surrounds the box with a
 * caption, a scrollbar and a close button. The scrollbar's track drives the box's scroll through
 * onChange, and the wheel, a right click, Escape or the close button close the window.
 */
#include "services/history/messagehistorywindow.h"

#include "image/draw.h"
#include "media/audio/audiomanager.h"
#include "platform/text/codepage.h"
#include "platform/text/messagecatalog.h"
#include "platform/window/clipboard.h"
#include "screen/canvas.h"
#include "ui/stylesheet/textrenderer.h"
#include "ui/stylesheet/views.h"
#include "ui/widgets/keycommands.h"
#include "ui/widgets/stylerules.h"
#include "ui/widgets/uiimages.h"

#include <algorithm>
#include <limits>

namespace nov {

using kelp::imagecompo::InputableComponent;
using kelp::imagecompo::makeComponent;
using kelp::imagecompo::Ref;
using kelp::imagecompo::RoutedList;
using kelp::imagecompo::RoutedMouseEventArgs;
using kelp::rux::LayoutProperty;
using kelp::rux::Size;

namespace {

// Font height used when the box has no text renderer.
constexpr std::int32_t kDefaultFontHeight = 16;
// One notch of wheel delta scrolls kLinesPerNotch lines of text.
constexpr std::int32_t kWheelNotch = 120;
constexpr std::int32_t kLinesPerNotch = 6;
constexpr std::int32_t kValueChanged = 0x10000;
constexpr std::int32_t kCloseCommand = 0;

// Clamps into int32 so pixel sums do not wrap.
std::int32_t saturate(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

// Uses a style property only when it is given in pixels; any other kind, or no value, gives the
// fallback.
std::int32_t pixelsOr(const kelp::rux::UIComponent* c, const char* name, std::int32_t fallback) {
    const LayoutProperty p = kelp::rux::getLayoutPropertyValue(c, name, LayoutProperty::none());
    return p.kind == LayoutProperty::kPixels ? p.value : fallback;
}

} // namespace

// ---- voices ----------------------------------------------------------------------------------

void MessageHistoryVoicePlayer::play(const std::vector<MessageHistoryPage::Voice>& voices) {
    // Without an audio manager nothing plays. At most kMaxVoices voices are used. Voice i gets
    // sound id firstSoundId_ + i, so every call reuses the same ids from the first one, and a
    // class of -1 means the player's default class. All sounds are created in a first pass and
    // started in a second; a sound that cannot be found by then is skipped.
    if (audio_ == nullptr) {
        return;
    }
    const std::size_t count = std::min(voices.size(), kMaxVoices);
    for (std::size_t i = 0; i < count; ++i) {
        const MessageHistoryPage::Voice& v = voices[i];
        const std::int32_t audioClass = v.audioClass == -1 ? defaultClass_ : v.audioClass;
        audio_->createSound(saturate(std::int64_t(firstSoundId_) + std::int64_t(i)), audioClass,
                            v.resource, volume_, 0, 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (auto sound =
                audio_->findSound(saturate(std::int64_t(firstSoundId_) + std::int64_t(i)))) {
            sound->play(true, true);
        }
    }
}

// ---- page button -----------------------------------------------------------------------------

void MessageHistoryPageButton::paintSelf(kelp::screen2d::Canvas& canvas) {
    // A button without a page draws nothing, not even its background. Glyphs are drawn only onto
    // image bitmaps and are placed inside the content box, which is the bounds less the page
    // padding, shifted by the text offset of the button's current state. An empty content box
    // skips both the glyphs and the voice mark.
    if (page_ == nullptr) {
        return;
    }
    PushButton::paintSelf(canvas);
    auto* target = dynamic_cast<kelp::image::ImageBitmap*>(canvas.target.get());
    if (target == nullptr) {
        return;
    }
    const Rect& b = bounds();
    const MessageHistoryBook::Padding& pad = look_.padding;
    const Rect content{saturate(std::int64_t(b.x) + pad.left),
                       saturate(std::int64_t(b.y) + pad.top),
                       saturate(std::int64_t(b.width) - pad.left - pad.right),
                       saturate(std::int64_t(b.height) - pad.top - pad.bottom)};
    if (content.width <= 0 || content.height <= 0) {
        return;
    }
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    if (const auto& v = view()) {
        const auto k = std::size_t(getStateIndex());
        dx = v->textLeft[k];
        dy = v->textTop[k];
    }
    if (look_.text) {
        // Text and ruby are drawn in the same colour.
        look_.text->setColor(look_.textColor);
    }
    if (look_.ruby) {
        look_.ruby->setColor(look_.textColor);
    }
    for (const MessageHistoryPage::Glyph& g : page_->glyphs) {
        // A glyph of any other kind, or one whose renderer is missing, is skipped.
        kelp::rux::TextRenderer* r = g.kind == MessageHistoryPage::kTextGlyph   ? look_.text.get()
                                     : g.kind == MessageHistoryPage::kRubyGlyph ? look_.ruby.get()
                                                                                : nullptr;
        if (r == nullptr) {
            continue;
        }
        kelp::rux::drawChar(*r, *target, saturate(std::int64_t(content.x) + dx + g.x),
                            saturate(std::int64_t(content.y) + dy + g.y), g.code);
    }
    if (page_->voices.empty()) {
        return;
    }
    // The voice mark is placed from the button's own bounds, not the content box, plus the same
    // state offset.
    const std::int32_t mx = saturate(std::int64_t(b.x) + dx + look_.voiceMarkX);
    const std::int32_t my = saturate(std::int64_t(b.y) + dy + look_.voiceMarkY);
    if (look_.voiceMark) {
        kelp::image::drawImageAt(target, look_.voiceMark.get(), mx, my);
    } else if (look_.text) {
        // The eighth note, where the system code page has one.
        if (const auto note = kelp::utf8ToAcpExact("\xe2\x99\xaa")) {
            // Drawn only when the conversion succeeds; with neither an image nor a text renderer
            // there is no mark.
            kelp::rux::drawText(*look_.text, *target, mx, my, *note, 2);
        }
    }
}

// ---- box -------------------------------------------------------------------------------------

MessageHistoryBox::MessageHistoryBox(InputableComponent* parent, std::string id,
                                     std::string className, const MessageHistoryBuffer* buffer,
                                     bool copyEnabled)
    : UIComponentWithBG(parent, std::move(id), std::move(className), "MessageHistoryBox"),
      copyEnabled_(copyEnabled), buffer_(buffer) {
    // Reads the style first, lays out the book at the styled line width, then sizes itself against
    // the parent's bounds, or 640 by 480 without a parent. The ruby renderer falls back to the
    // text renderer, and the text colour falls back to opaque white. The view ends scrolled to the
    // bottom, so the newest message is visible on opening.
    setKeyEnabled(true);
    setClipChildren(true);
    textRenderer_ = kelp::rux::getStyleTextRenderer(this, "text-renderer");
    rubyRenderer_ = kelp::rux::getStyleTextRenderer(this, "text-renderer-ruby");
    if (!rubyRenderer_) {
        rubyRenderer_ = textRenderer_;
    }
    const LayoutProperty colour =
        kelp::rux::getLayoutPropertyValue(this, "text-color", LayoutProperty::none());
    textColor_ = colour.isNumber() ? kelp::image::Argb(colour.value) : 0xFFFFFFFFu;
    bookPadding_ = {pixelsOr(this, "book-padding-left", 0), pixelsOr(this, "book-padding-top", 0),
                    pixelsOr(this, "book-padding-right", 0),
                    pixelsOr(this, "book-padding-bottom", 0)};
    msgSyncX_ = pixelsOr(this, "msgsync-position-left", 0);
    msgSyncWidth_ = pixelsOr(this, "msgsync-size-width", 0);
    pageSpacing_ = pixelsOr(this, "space-page-to-page", 0);
    pagePadding_ = {pixelsOr(this, "page-padding-left", 0), pixelsOr(this, "page-padding-top", 0),
                    pixelsOr(this, "page-padding-right", 0),
                    pixelsOr(this, "page-padding-bottom", 0)};
    lineGap_ = pixelsOr(this, "space-line-to-line", 0);
    voiceMarkX_ = pixelsOr(this, "voice-mark-left", 0);
    voiceMarkY_ = pixelsOr(this, "voice-mark-top", 0);
    voiceMark_ = kelp::rux::loadImage(
        kelp::rux::getStyleValue<std::int32_t>(this, "voice-mark-image", kelp::rux::kNoImage));
    lineWidth_ = pixelsOr(this, "line-text-width", 520);
    viewLineCount_ =
        kelp::rux::getLayoutPropertyValue(this, "view-line-count", LayoutProperty::none())
            .numberOr(16);

    // The book must exist before sizing, because the preferred width is the book's width.
    layOutBook(lineWidth_);

    Size reference{640, 480};
    if (parent != nullptr) {
        reference = Size{parent->bounds().width, parent->bounds().height};
    }
    setSize(computeSize(reference), reference);
    updateVisiblePages();
    if (parent != nullptr) {
        parent->bringChildToFront(this);
    }
    // The bottom can only be found after setSize has fixed the box's height.
    scrollY_ = maxScroll();
    updateVisiblePages();
}

MessageHistoryBox::~MessageHistoryBox() {
    // Each button is unlinked from its bar before either list is cleared.
    for (const auto& b : pageButtons_) {
        if (b) {
            b->setMsgSyncButton({});
        }
    }
    pageButtons_.clear();
    msgSyncButtons_.clear();
}

// A fresh layouter is built for each call, and its book replaces the old one. With no buffer the
// book has no pages and is only as tall as its book padding.
void MessageHistoryBox::layOutBook(std::int32_t lineWidth) {
    MessageHistoryLayouter::Metrics metrics;
    metrics.lineWidth = lineWidth;
    metrics.lineGap = lineGap_;
    metrics.pagePadding = pagePadding_;
    metrics.pageSpacing = pageSpacing_;
    metrics.bookPadding = bookPadding_;
    MessageHistoryLayouter layouter(textRenderer_, rubyRenderer_, metrics);
    if (buffer_ != nullptr) {
        layouter.layoutBuffer(*buffer_);
    }
    book_ = layouter.takeBook();
}

void MessageHistoryBox::fitLinesToWidth() {
    // Acts only when the book is wider than the box: the line width shrinks by the overflow.
    // Example: lines of 520 in a book 560 wide shown in a box 500 wide become 460. When the
    // overflow is at least the whole line width, nothing changes.
    if (!book_ || book_->width <= bounds().width) {
        return;
    }
    const std::int64_t shorter =
        std::int64_t(lineWidth_) - (std::int64_t(book_->width) - bounds().width);
    if (shorter <= 0) {
        return;
    }
    // The pages' widgets hold the old pages: they go before the book does.
    for (const auto& b : pageButtons_) {
        releaseButton(b);
    }
    pageButtons_.clear();
    // The page buttons were already unlinked from these bars by releaseButton.
    for (const auto& bar : msgSyncButtons_) {
        removeChild(bar.get());
    }
    msgSyncButtons_.clear();
    layOutBook(saturate(shorter));
    // The new book has different page heights, so the view returns to the bottom.
    scrollY_ = maxScroll();
    updateVisiblePages();
}

std::int32_t MessageHistoryBox::fontHeight() const {
    return textRenderer_ ? textRenderer_->getFontHeight() : kDefaultFontHeight;
}

Size MessageHistoryBox::getPreferredSize() {
    // The height fits viewLineCount_ lines with a gap between each pair: 16 lines of 16 pixels
    // with a gap of 4 give 256 + 60 = 316, before insets.
    const std::int64_t n = viewLineCount_;
    const std::int64_t h = std::int64_t(fontHeight()) * n + (n - 1) * lineGap_;
    return sizeWithInsets(book_ ? book_->width : 0, saturate(h));
}

std::int32_t MessageHistoryBox::maxScroll() const {
    // The scroll range ends where the book's bottom meets the box's bottom, so a book no taller
    // than the box cannot scroll. Without a book the total counts as 1.
    const std::int64_t total = book_ ? book_->totalHeight : 1;
    const std::int64_t over = total - bounds().height;
    return over > 0 ? saturate(over) : 0;
}

bool MessageHistoryBox::isPageActive(std::int32_t index) const {
    // With copying on, every page reacts to a click; otherwise only pages with voices do. The
    // answer picks the button's style class.
    if (copyEnabled_) {
        return true;
    }
    return book_ && index >= 0 && std::size_t(index) < book_->pages.size() &&
           !book_->pages[std::size_t(index)]->voices.empty();
}

std::int32_t MessageHistoryBox::pageBoxHeight(const MessageHistoryPage& page) const {
    return saturate(std::int64_t(pagePadding_.top) + page.height + pagePadding_.bottom);
}

// Both searches rely on pages being sorted by y, which addPage guarantees, and the range is
// half-open. Example: with scrollY_ at 100 and a box 200 high, pages whose box ends at or above
// 100 are skipped, and pages starting at 300 or below are left out.
std::pair<std::int32_t, std::int32_t> MessageHistoryBox::visiblePageRange() const {
    if (!book_ || book_->pages.empty()) {
        return {0, 0};
    }
    const auto& pages = book_->pages;
    const std::int64_t top = scrollY_;
    const std::int64_t bottom = top + bounds().height;
    // The first page whose bottom lies below the view's top, then the first page whose top is at
    // or below the view's bottom.
    auto first = std::partition_point(pages.begin(), pages.end(), [&](const auto& p) {
        return std::int64_t(p->y) + pageBoxHeight(*p) <= top;
    });
    auto end = std::partition_point(first, pages.end(),
                                    [&](const auto& p) { return std::int64_t(p->y) < bottom; });
    if (first >= end) {
        return {0, 0};
    }
    return {std::int32_t(first - pages.begin()), std::int32_t(end - pages.begin())};
}

void MessageHistoryBox::setScrollY(std::int32_t y) {
    // Not clamped here; the set of page buttons follows at once.
    scrollY_ = y;
    updateVisiblePages();
}

// The bar itself stays a child until updateVisiblePages or fitLinesToWidth finds no button still
// using it.
void MessageHistoryBox::releaseButton(const Ref<MessageHistoryPageButton>& button) {
    if (!button) {
        return;
    }
    button->setMsgSyncButton({});
    removeChild(button.get());
}

void MessageHistoryBox::updateVisiblePages() {
    // Keeps the buttons of pages that stay in view and makes buttons only for pages that enter it.
    // The old range comes from the first and last buttons' page indices; an empty list gives 0 to
    // 0 and always takes the rebuild branch. With an old range of 3 to 7 and a new one of 5 to 9,
    // the first two buttons are released and two empty slots are added at the back.
    const auto [first, end] = visiblePageRange();
    std::int32_t oldFirst = 0;
    std::int32_t oldEnd = 0;
    if (!pageButtons_.empty() && pageButtons_.front() && pageButtons_.back()) {
        oldFirst = pageButtons_.front()->pageIndex();
        oldEnd = pageButtons_.back()->pageIndex() + 1;
    }
    if (oldFirst >= end || first >= oldEnd || first >= end) {
        for (const auto& b : pageButtons_) {
            releaseButton(b);
        }
        pageButtons_.clear();
        pageButtons_.resize(std::size_t(end - first));
    } else {
        if (first < oldFirst) {
            pageButtons_.insert(pageButtons_.begin(), std::size_t(oldFirst - first),
                                Ref<MessageHistoryPageButton>());
        } else if (first > oldFirst) {
            for (std::int32_t i = 0; i < first - oldFirst; ++i) {
                releaseButton(pageButtons_[std::size_t(i)]);
            }
            pageButtons_.erase(pageButtons_.begin(), pageButtons_.begin() + (first - oldFirst));
        }
        if (end > oldEnd) {
            pageButtons_.resize(pageButtons_.size() + std::size_t(end - oldEnd));
        } else if (end < oldEnd) {
            const std::size_t keep = std::size_t(end - first);
            for (std::size_t i = keep; i < pageButtons_.size(); ++i) {
                releaseButton(pageButtons_[i]);
            }
            pageButtons_.resize(keep);
        }
    }
    // Empty slots are filled front to back, so a new button can pick up a bar already held by any
    // button in the list for the same message.
    for (std::size_t i = 0; i < pageButtons_.size(); ++i) {
        const std::int32_t index = first + std::int32_t(i);
        const MessageHistoryPage& page = *book_->pages[std::size_t(index)];
        if (pageButtons_[i]) {
            // Kept buttons stay in page order in front of the box's other children.
            pageButtons_[i]->setZ(-1);
            pageButtons_[i]->setZ(0);
            pageButtons_[i]->setPosition(saturate(std::int64_t(page.x) - scrollX_),
                                         saturate(std::int64_t(page.y) - scrollY_));
        } else {
            pageButtons_[i] = createPageButton(index);
        }
    }
    // Buttons of one message sit next to each other and share one bar, so comparing with the
    // previous bar is enough to list each bar once.
    MessageHistoryMsgSyncButton* previous = nullptr;
    std::vector<Ref<MessageHistoryMsgSyncButton>> live;
    for (const auto& b : pageButtons_) {
        const auto& bar = b->msgSyncButton();
        if (!bar || bar.get() == previous) {
            continue;
        }
        previous = bar.get();
        live.push_back(bar);
        bar->setZ(1);
        bar->setZ(0);
        bar->setPosition(saturate(std::int64_t(bar->bookX) - scrollX_),
                         saturate(std::int64_t(bar->bookY) - scrollY_));
    }
    // Bars whose pages all left the view go with them.
    for (const auto& bar : msgSyncButtons_) {
        const bool kept = std::any_of(live.begin(), live.end(),
                                      [&](const auto& l) { return l.get() == bar.get(); });
        if (!kept) {
            removeChild(bar.get());
        }
    }
    msgSyncButtons_ = std::move(live);
}

// The button's box is the page plus its padding, placed at the page's book coordinates less the
// scroll. A page with a message number shares the bar of any listed button on the same message;
// only when none has one is a new bar made and recorded in msgSyncButtons_.
Ref<MessageHistoryPageButton> MessageHistoryBox::createPageButton(std::int32_t index) {
    const MessageHistoryPage& page = *book_->pages[std::size_t(index)];
    MessageHistoryPageButton::Look look;
    look.padding = pagePadding_;
    look.text = textRenderer_;
    look.ruby = rubyRenderer_;
    look.textColor = textColor_;
    look.voiceMarkX = voiceMarkX_;
    look.voiceMarkY = voiceMarkY_;
    look.voiceMark = voiceMark_;
    auto button = makeComponent<MessageHistoryPageButton>(
        this,
        isPageActive(index) ? "nov-msghist-page-button-active" : "nov-msghist-page-button-inactive",
        index, &page, std::move(look));
    button->setActionCommand(kPageCommand, index, 0);
    button->addActionListener(this);
    button->setBounds(
        Rect{0, 0, saturate(std::int64_t(page.width) + pagePadding_.left + pagePadding_.right),
             pageBoxHeight(page)});
    button->setPosition(saturate(std::int64_t(page.x) - scrollX_),
                        saturate(std::int64_t(page.y) - scrollY_));
    button->setVisible(true);
    if (page.messageNumber != -1) {
        Ref<MessageHistoryMsgSyncButton> bar;
        for (const auto& other : pageButtons_) {
            if (other && other->msgSyncButton() &&
                other->page()->messageNumber == page.messageNumber) {
                bar = other->msgSyncButton();
                break;
            }
        }
        if (!bar) {
            bar = createMsgSyncButton(index);
            msgSyncButtons_.push_back(bar);
        }
        button->setMsgSyncButton(bar);
    }
    return button;
}

// Widens from page a in both directions while the message number matches, so the bar spans the
// whole message even where some of its pages are out of view. Example: pages 3 to 5 share a number
// and a is 4: c becomes 3 and last 5, the command carries 3 and 6, and the bar runs from page 3's
// top to the bottom of page 5's box.
Ref<MessageHistoryMsgSyncButton> MessageHistoryBox::createMsgSyncButton(std::int32_t a) {
    const auto& pages = book_->pages;
    const std::int32_t m = pages[std::size_t(a)]->messageNumber;
    std::int32_t c = a;
    while (c > 0 && pages[std::size_t(c - 1)]->messageNumber == m) {
        --c;
    }
    std::int32_t last = a;
    while (std::size_t(last + 1) < pages.size() &&
           pages[std::size_t(last + 1)]->messageNumber == m) {
        ++last;
    }
    auto bar = makeComponent<MessageHistoryMsgSyncButton>(this);
    const MessageHistoryPage& top = *pages[std::size_t(c)];
    const MessageHistoryPage& bottom = *pages[std::size_t(last)];
    bar->bookX = msgSyncX_;
    bar->bookY = top.y;
    bar->firstPage = c;
    bar->endPage = last + 1;
    bar->setActionCommand(kMessageCommand, c, last + 1);
    bar->addActionListener(this);
    const std::int64_t height = std::int64_t(bottom.y) + pageBoxHeight(bottom) - top.y;
    bar->setBounds(Rect{0, 0, msgSyncWidth_, saturate(height)});
    bar->setPosition(saturate(std::int64_t(msgSyncX_) - scrollX_),
                     saturate(std::int64_t(top.y) - scrollY_));
    bar->setVisible(true);
    return bar;
}

void MessageHistoryBox::onAction(const kelp::core::ActionEvent& event) {
    if (!book_) {
        return;
    }
    // A page click plays that page's voices and, with copying on and a clipboard set, copies its
    // text. A bar click joins the voices of its page range in page order; the range is clamped to
    // the book, and the player plays at most kMaxVoices of them.
    const auto& pages = book_->pages;
    const auto inBook = [&](std::int32_t i) { return i >= 0 && std::size_t(i) < pages.size(); };
    if (event.command == kPageCommand) {
        if (!inBook(event.param1)) {
            return;
        }
        const MessageHistoryPage& page = *pages[std::size_t(event.param1)];
        if (!page.voices.empty() && voicePlayer_ != nullptr) {
            voicePlayer_->play(page.voices);
        }
        if (copyEnabled_ && clipboard_ != nullptr) {
            kelp::core::copyTextToClipboard(*clipboard_, page.text());
        }
    } else if (event.command == kMessageCommand) {
        std::vector<MessageHistoryPage::Voice> voices;
        const std::int32_t first = std::max(event.param1, 0);
        const std::int32_t end = std::min<std::int64_t>(event.param2, std::int64_t(pages.size()));
        for (std::int32_t i = first; i < end; ++i) {
            const auto& v = pages[std::size_t(i)]->voices;
            voices.insert(voices.end(), v.begin(), v.end());
        }
        if (!voices.empty() && voicePlayer_ != nullptr) {
            voicePlayer_->play(voices);
        }
    }
}

// ---- window ----------------------------------------------------------------------------------

MessageHistoryWindowRux::MessageHistoryWindowRux(InputableComponent* parent,
                                                 const MessageHistoryBuffer* buffer,
                                                 bool copyEnabled)
    : Frame(parent, "", "nov-msghist"), buffer_(buffer), copyEnabled_(copyEnabled) {
    // The window listens for right clicks, wheel turns and keys itself.
    addRoutedListener(RoutedList::RightButtonDown, this);
    addRoutedListener(RoutedList::MouseWheel, this);
    addKeyListener(this);
    setKeyEnabled(true);
    buildParts(copyEnabled);
}

MessageHistoryWindowRux::~MessageHistoryWindowRux() {
    // A pending close timer is cancelled, and the box stops pointing at the player the window
    // owns.
    kelp::core::TimerTask::cancel(this);
    if (box_) {
        box_->setVoicePlayer(nullptr);
    }
}

// The scrollbar covers the book height, with the box height visible; a block step moves one view
// and a unit step moves kLinesPerNotch lines. Its track's change events scroll the box through
// onChange.
void MessageHistoryWindowRux::buildParts(bool copyEnabled) {
    header_ = makeComponent<kelp::rux::Panel>(this, "header", "nov-msghist-header");
    caption_ = makeComponent<kelp::rux::TextLabel>(header_.get(), "caption", "nov-msghist-caption");
    caption_->setText(kelp::MessageCatalog::translate("Message History"));
    caption_->setMouseTransparent(true);
    body_ = makeComponent<kelp::rux::Panel>(this, "body", "nov-msghist-body");
    box_ = makeComponent<MessageHistoryBox>(body_.get(), "box", "nov-msghist-box", buffer_,
                                            copyEnabled);
    box_->setVisible(true);
    scrollbar_ = makeComponent<kelp::rux::Scrollbar>(body_.get(), "", "nov-msghist-scroll");
    scrollbar_->setVisible(true);
    footer_ = makeComponent<kelp::rux::Panel>(this, "footer", "nov-msghist-footer");
    closeButton_ =
        makeComponent<kelp::rux::PushButton>(footer_.get(), "close-button", "nov-msghist-close");
    closeButton_->setText(kelp::MessageCatalog::translate("Close"));
    closeButton_->setVisible(true);

    const MessageHistoryBook* book = box_->book();
    const std::int32_t boxHeight = box_->bounds().height;
    kelp::rux::ScrollTrack* track = scrollbar_->getTrack();
    track->addChangeListener(this);
    scrollbar_->setMinimum(0);
    scrollbar_->setMaximum(book != nullptr ? book->totalHeight : 1);
    scrollbar_->setVisibleAmount(boxHeight);
    track->setBlockIncrement(boxHeight);
    track->setUnitIncrement(saturate(std::int64_t(kLinesPerNotch) * box_->fontHeight()));
    track->setAnimated(true);

    closeButton_->setActionCommand(kCloseCommand, 0, 0);
    closeButton_->addActionListener(this);

    updateSize();
    centerInParent();
    // On a screen smaller than the window's style asks for, the box is narrower than the book:
    // the lines are made shorter to fit. The layout of the window may also have given the box
    // another height than it first took: the newest text stays at the bottom of the view.
    box_->fitLinesToWidth();
    // The book and the box height may both have changed, so the range, the visible amount and the
    // block step are set again, and the track is moved to the bottom to match the box.
    scrollbar_->setMaximum(box_->book() != nullptr ? box_->book()->totalHeight : 1);
    scrollbar_->setVisibleAmount(box_->bounds().height);
    track->setBlockIncrement(box_->bounds().height);
    box_->setScrollY(box_->maxScroll());
    track->setValue(box_->scrollY());
}

void MessageHistoryWindowRux::setVoicePlayer(std::unique_ptr<MessageHistoryVoicePlayer> player) {
    // The window owns the player; the box receives only a plain pointer, which the destructor
    // clears.
    voicePlayer_ = std::move(player);
    box_->setVoicePlayer(voicePlayer_.get());
}

void MessageHistoryWindowRux::show(bool takeFocus) {
    Frame::show(takeFocus);
    // The mouse is captured for the window, and keyboard focus goes to the scrollbar's track.
    captureMouse(this, false);
    scrollbar_->getTrack()->requestFocus();
}

void MessageHistoryWindowRux::close() {
    // A window hidden while waiting on the wheel timer drops the timer, so run finds nothing
    // pending afterwards.
    if (wheelClosePending_) {
        wheelClosePending_ = false;
        kelp::core::TimerTask::cancel(this);
    }
    releaseMouseCapture(this);
    Frame::close();
}

// Hides the window at once and closes it when the timer fires, unless the wheel turns again first:
// down restarts the wait, up cancels it.
void MessageHistoryWindowRux::beginWheelClose() {
    wheelClosePending_ = true;
    invalidate();
    setVisible(false);
    kelp::core::TimerTask::scheduleOnce(this, kWheelCloseMs);
}

void MessageHistoryWindowRux::restartCloseTimer() {
    kelp::core::TimerTask::cancel(this);
    kelp::core::TimerTask::scheduleOnce(this, kWheelCloseMs);
}

void MessageHistoryWindowRux::cancelWheelClose() {
    kelp::core::TimerTask::cancel(this);
    wheelClosePending_ = false;
    setVisible(true);
}

void MessageHistoryWindowRux::run() {
    // Timer callback: closes only if the wheel close is still pending.
    if (!wheelClosePending_) {
        return;
    }
    wheelClosePending_ = false;
    close();
}

void MessageHistoryWindowRux::keyDown(const kelp::imagecompo::KeyEvent& event) {
    // Keys do nothing while the window is hidden and waiting to close.
    if (!isOpen() || wheelClosePending_) {
        return;
    }
    if (kelp::rux::isKeyCommand("Basic.Escape", event)) {
        close();
    }
}

// While hidden for a wheel close, keystrokes are not consumed.
bool MessageHistoryWindowRux::handleKeyStroke(const kelp::imagecompo::KeyEvent&) {
    // While open, no key binding behind the window acts.
    return isOpen() && !wheelClosePending_;
}

void MessageHistoryWindowRux::onMouseRightButtonDown(RoutedMouseEventArgs& args) {
    if (!isOpen()) {
        return;
    }
    // The right click is marked handled before closing.
    args.handled = true;
    close();
}

void MessageHistoryWindowRux::onMouseWheel(RoutedMouseEventArgs& args) {
    if (!isOpen()) {
        return;
    }
    args.handled = true;
    const std::int32_t d = args.event.wheelDelta;
    // While hidden for a close, the wheel only steers the timer.
    if (wheelClosePending_) {
        if (d < 0) {
            restartCloseTimer();
        } else if (d > 0) {
            cancelWheelClose();
        }
        return;
    }
    // Negative deltas scroll down. Example with a 16-pixel font: a delta of -120 gives 1 * 16 * 6
    // = 96 pixels and -240 gives 192. The division truncates, so a delta smaller than one notch
    // gives no step and neither scrolls nor starts a close.
    const std::int64_t step = std::int64_t(d / -kWheelNotch) * box_->fontHeight() * kLinesPerNotch;
    // A downward turn with the view already at the bottom starts the close instead of scrolling.
    if (box_->scrollY() >= box_->maxScroll() && step > 0) {
        beginWheelClose();
        return;
    }
    if (step != 0) {
        kelp::rux::ScrollTrack* track = scrollbar_->getTrack();
        // The track animates toward the new value, and the box follows through onChange.
        track->setValueAnimated(saturate(std::int64_t(track->getValue()) + step));
    }
}

void MessageHistoryWindowRux::onAction(const kelp::core::ActionEvent& event) {
    if (isOpen() && event.command == kCloseCommand) {
        close();
    }
}

void MessageHistoryWindowRux::onChange(const kelp::core::ChangeEvent& event) {
    // Other kinds of change event from the track are ignored.
    if (!isOpen() || event.what != kValueChanged) {
        return;
    }
    box_->setScrollY(event.value);
}

} // namespace nov
