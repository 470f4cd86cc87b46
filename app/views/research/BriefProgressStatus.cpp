/*
 * Shows how far a brief has got as a line of text with a spinner and a three-part bar. Each tick
 * reads the clock, works out the text and the segment fractions from the stored progress, and
 * hands them to the label and the bar. The date of the last tick is kept, so the fractions a
 * caller reads match those the bar was given. The widget places its children itself, side by side
 * when the whole line and the bar fit, else stacked, and its height calculation applies the same
 * width test as its placement, so the two must change together.
 */
#include "app/views/research/BriefProgressStatus.h"

#include "app/kit/Controls.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "core/JobPreview.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>

#include <chrono>

namespace bw {

using namespace kit;

namespace {
constexpr int kSpinner = 16;
constexpr int kLineGap = 8;  // spinner to text, and line to bar when stacked
constexpr int kSideGap = 12; // line to bar side by side
constexpr int kBarWidth = 140;
} // namespace

QString briefStatusText(const BriefProgress& progress, Date date) {
    QString text = qs(progress.stepText());
    if (const auto remaining = progress.remainingText(date)) text += QStringLiteral(". ") + qs(*remaining);
    return text;
}

// Segments before the current step are full and those after it empty. With the second step current
// and an estimate of 0.4 the result is 1, 0.4, 0; without an estimate the current segment counts
// as full, giving 1, 1, 0.
std::array<double, 3> briefSegmentFractions(const BriefProgress& progress, Date date) {
    std::array<double, 3> fractions{};
    const auto current = static_cast<std::size_t>(progress.step);
    for (std::size_t index = 0; index < fractions.size(); ++index) {
        if (index < current) fractions[index] = 1;
        else if (index == current) fractions[index] = progress.estimatedFraction(date).value_or(1.0);
        else fractions[index] = 0;
    }
    return fractions;
}

class BriefSegmentBar final : public QWidget {
public:
    explicit BriefSegmentBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("briefProgressBar"));
        setFixedHeight(4);
    }
    void setFractions(const std::array<double, 3>& fractions) {
        // Ticks go on while the fractions stay equal, and returning here saves a repaint for each
        // of those.
        if (fractions == fractions_) return;
        fractions_ = fractions;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Two gaps of 3 px separate the segments. At 140 px each is about 44.67 wide, they start
        // at 0, 47.67 and 95.33, and the last ends exactly at 140.
        const double segment = (width() - 3.0 * 2) / 3;
        for (std::size_t index = 0; index < fractions_.size(); ++index) {
            const double x = static_cast<double>(index) * (segment + 3);
            painter.setBrush(Palette::surfaceHigh());
            painter.drawRoundedRect(QRectF(x, 0, segment, 4), 2, 2);
            if (fractions_[index] > 0) {
                painter.setBrush(Palette::accentLight());
                painter.drawRoundedRect(QRectF(x, 0, segment * fractions_[index], 4), 2, 2);
            }
        }
    }

private:
    std::array<double, 3> fractions_{};
};

BriefProgressStatus::BriefProgressStatus(const BriefProgress& progress, std::function<Date()> clock, QWidget* parent)
    : QWidget(parent), progress_(std::make_unique<BriefProgress>(progress)), clock_(std::move(clock)),
      timer_(new QTimer(this)) {
    setObjectName(QStringLiteral("briefProgressStatus"));
    // The fallback must be in place before the first tick, which calls the clock at the end of
    // this constructor.
    if (!clock_) clock_ = [] { return Date(std::chrono::system_clock::now()); };
    spinner_ = new Spinner(16, this);
    text_ = plainLabel(QString(), kitFont(13), Palette::textSecondary(), this);
    text_->setObjectName(QStringLiteral("briefStatusText"));
    bar_ = new BriefSegmentBar(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &BriefProgressStatus::tick);
    timer_->start();
    tick();
}

// Defined here because the header only declares BriefProgress, and the unique_ptr needs the
// complete type to delete it.
BriefProgressStatus::~BriefProgressStatus() = default;

void BriefProgressStatus::setProgress(const BriefProgress& progress) {
    *progress_ = progress;
    tick();
}

void BriefProgressStatus::tick() {
    date_ = clock_();
    const QString text = briefStatusText(*progress_, date_);
    const bool textChanged = text != text_->text();
    if (textChanged) text_->setText(text);
    bar_->setFractions(briefSegmentFractions(*progress_, date_));
    bar_->setAccessibleName(QStringLiteral("Step %1 of 3").arg(static_cast<int>(progress_->step) + 1));
    // New text can change the height wanted, so the parent layout is told. The children are also
    // placed at once, since no resize event comes when the widget keeps its size.
    if (textChanged) {
        updateGeometry();
        arrange();
    }
}

QString BriefProgressStatus::statusText() const { return text_->text(); }

std::array<double, 3> BriefProgressStatus::fractions() const { return briefSegmentFractions(*progress_, date_); }

QWidget* BriefProgressStatus::bar() const { return bar_; }

// The width of spinner, gap and unwrapped text, with 2 px to spare. A text 200 px wide gives 226,
// so side by side needs 226 + 12 + 140 = 378 px.
int BriefProgressStatus::lineIdealWidth() const {
    return kSpinner + kLineGap + text_->fontMetrics().horizontalAdvance(text_->text()) + 2;
}

int BriefProgressStatus::heightForWidth(int width) const {
    // A layout may ask with more width than the status will take.
    width = std::min(width, maximumWidth());
    const int lineHeight = std::max(kSpinner, text_->fontMetrics().height());
    if (width >= lineIdealWidth() + kSideGap + kBarWidth) return lineHeight;
    const int textWidth = std::max(1, width - kSpinner - kLineGap);
    const int wrapped = std::max(kSpinner, text_->heightForWidth(textWidth));
    // Stacked, the bar's 4 px and one gap go below the text: a text 32 px high makes 44.
    return wrapped + kLineGap + 4;
}

QSize BriefProgressStatus::sizeHint() const {
    const int width = lineIdealWidth() + kSideGap + kBarWidth;
    return {width, heightForWidth(width)};
}

QSize BriefProgressStatus::minimumSizeHint() const { return {kSpinner + kLineGap + 60, heightForWidth(120)}; }

void BriefProgressStatus::resizeEvent(QResizeEvent*) { arrange(); }

void BriefProgressStatus::arrange() {
    // Wrapping is turned off first for the one-line case and back on below before the wrapped
    // height is measured.
    text_->setWordWrap(false);
    sideBySide_ = width() >= lineIdealWidth() + kSideGap + kBarWidth;
    const int lineHeight = std::max(kSpinner, text_->fontMetrics().height());
    if (sideBySide_) {
        spinner_->setGeometry(0, (lineHeight - kSpinner) / 2, kSpinner, kSpinner);
        const int textWidth = lineIdealWidth() - kSpinner - kLineGap;
        text_->setGeometry(kSpinner + kLineGap, 0, textWidth, lineHeight);
        bar_->setGeometry(lineIdealWidth() + kSideGap, (lineHeight - 4) / 2, kBarWidth, 4);
        return;
    }
    text_->setWordWrap(true);
    const int textWidth = std::max(1, width() - kSpinner - kLineGap);
    const int textHeight = std::max(kSpinner, text_->heightForWidth(textWidth));
    spinner_->setGeometry(0, 0, kSpinner, kSpinner);
    text_->setGeometry(kSpinner + kLineGap, 0, textWidth, textHeight);
    bar_->setGeometry(0, textHeight + kLineGap, width(), 4);
}

} // namespace bw
