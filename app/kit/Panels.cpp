/*
 * Small widgets and helpers that screens are assembled from. The panel repaints itself from its
 * stored colours, and the stepper keeps one number that its label and both buttons are redrawn
 * from after each change. The free functions style a field, keep markup in tooltips literal, hand
 * web addresses on, and turn instants and weekday numbers into local forms. The web opener is the
 * one piece of state shared across the process: once set, it takes every accepted address in place
 * of the desktop.
 */
#include "app/kit/Panels.h"

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/KitStyle.h"
#include "app/kit/Palette.h"
#include "base/Url.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QTimeZone>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace bw::kit {

RoundedPanel::RoundedPanel(double radius, QColor fill, QColor outline, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)), outline_(std::move(outline)) {}

void RoundedPanel::setFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void RoundedPanel::setOutline(const QColor& outline) {
    if (outline == outline_) return;
    outline_ = outline;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(outline_, 1));
    // A 1 px pen is centred on its path, so the path is pulled in by half a pixel. On a panel 100
    // wide it runs from 0.5 to 99.5 and the line stays inside 0 to 100; the radius shrinks by the
    // same half to keep the corners parallel to the fill.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5, radius_ - 0.5);
}

// ---------------------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------------------

Stepper::Stepper(QString format, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), format_(std::move(format)), minimum_(minimum), maximum_(maximum), value_(minimum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = plainLabel(QString(), kitFont(13), Palette::textPrimary(), this);
    label_->setObjectName(QStringLiteral("stepperText"));
    row->addWidget(label_);
    row->addSpacing(2);
    down_ = new PillButton(QStringLiteral("\u2212"), this);
    down_->setObjectName(QStringLiteral("stepDown"));
    down_->setAccessibleName(QStringLiteral("Decrement"));
    up_ = new PillButton(QStringLiteral("+"), this);
    up_->setObjectName(QStringLiteral("stepUp"));
    up_->setAccessibleName(QStringLiteral("Increment"));
    connect(down_, &QAbstractButton::clicked, this, &Stepper::stepDown);
    connect(up_, &QAbstractButton::clicked, this, &Stepper::stepUp);
    row->addWidget(down_);
    row->addWidget(up_);
    // Fills the label, which was made empty, and disables the minus button, since the value starts
    // at the minimum.
    refresh();
}

// Out-of-range values are pulled to the nearest bound: with bounds 1 to 5, 9 becomes 5. Unlike a
// step, this doesn't call `changed`, so a listener may call it without being called again. The
// clamp needs minimum <= maximum.
void Stepper::setValue(int value) {
    value_ = std::clamp(value, minimum_, maximum_);
    refresh();
}

// The bound is checked here too, because callers can step without the button. `changed` runs last,
// when the label and buttons already show the new value.
void Stepper::stepUp() {
    if (value_ >= maximum_) return;
    ++value_;
    refresh();
    if (changed) changed(value_);
}

void Stepper::stepDown() {
    if (value_ <= minimum_) return;
    --value_;
    refresh();
    if (changed) changed(value_);
}

QString Stepper::text() const { return label_->text(); }

// Must follow every change of `value_`; nothing else updates the label or the buttons.
void Stepper::refresh() {
    label_->setText(format_.arg(value_));
    down_->setEnabled(value_ > minimum_);
    up_->setEnabled(value_ < maximum_);
}

// ---------------------------------------------------------------------------------------------------------

void applyFieldLook(QWidget* field) {
    // The application's style draws the field's plate; a style sheet of its own would make Qt build a
    // style for the field and its popup list, a cost each screen paid for its pickers when it was made.
    field->setProperty(KitStyle::fieldProperty, true);
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, Palette::textPrimary());
    palette.setColor(QPalette::ButtonText, Palette::textPrimary());
    field->setPalette(palette);
    // Its popup list takes its colours when it is first polished (KitStyle::polish): made now, it would cost
    // every screen with a picker the list's making.
    field->update();
    // A dynamic property doesn't make the layout measure again, so it is asked to here.
    field->updateGeometry();
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Escaping turns "<b>" into visible characters, and the wrapping paragraph makes Qt take the
    // rich text path that decodes them; `pre` keeps spaces and line breaks.
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
std::function<void(const QString&)>& webOpener() {
    static std::function<void(const QString&)> opener;
    return opener;
}
} // namespace

bool openWebAddress(const Url& address) {
    if (!address.isHttp() || !address.hasHost()) return false;
    const QString text = QString::fromStdString(address.original);
    if (webOpener()) {
        webOpener()(text);
        return true;
    }
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    return QDesktopServices::openUrl(QUrl(text, QUrl::StrictMode));
}

void setWebOpener(std::function<void(const QString&)> opener) { webOpener() = std::move(opener); }

QDateTime localDateTime(Date date, const Calendar& calendar) {
    const QTimeZone zone(QByteArray::fromStdString(calendar.timeZoneId()));
    const qint64 milliseconds = millisecondsSinceEpoch(date);
    // An unknown zone id falls back to the system's local time: the same instant, perhaps another
    // wall clock.
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(milliseconds, zone)
                          : QDateTime::fromMSecsSinceEpoch(milliseconds);
}

QString shortTime(const QDateTime& time) { return timeOfDay(time.time()); }

// Sunday 1 becomes 7, Monday 2 becomes 1 and Saturday 7 becomes 6.
QString shortWeekdayName(int sundayBasedDay) {
    // Qt numbers Monday 1 to Sunday 7.
    const int qtDay = sundayBasedDay == 1 ? 7 : sundayBasedDay - 1;
    return QLocale().dayName(qtDay, QLocale::ShortFormat);
}

} // namespace bw::kit
