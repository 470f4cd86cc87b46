#pragma once

// Pieces the research and board screens share: the rounded card plate, the small spinner, tooltips for
// outside text, the web-link opener and the locale's date and time texts in the owner's calendar.

#include "base/Date.h"

#include <QColor>
#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;

namespace bw {
struct Url;
}

namespace bw::kit {

class PillButton;

// A rounded plate behind its children: a fill and a 1 px outline drawn inside the edge.
class RoundedPanel : public QWidget {
public:
    RoundedPanel(double radius, QColor fill, QColor outline, QWidget* parent = nullptr);
    void setFill(const QColor& fill);
    void setOutline(const QColor& outline);
    const QColor& fill() const { return fill_; }
    const QColor& outline() const { return outline_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double radius_;
    QColor fill_;
    QColor outline_;
};

// A number within bounds with minus and plus buttons beside its label; the label's text is `format` with the
// number put in for "%1". `changed` hears every step the owner takes.
class Stepper final : public QWidget {
public:
    Stepper(QString format, int minimum, int maximum, QWidget* parent = nullptr);
    void setValue(int value);
    int value() const { return value_; }
    void stepUp();
    void stepDown();
    QString text() const;
    std::function<void(int)> changed;

private:
    void refresh();

    QString format_;
    int minimum_;
    int maximum_;
    int value_;
    QLabel* label_;
    PillButton* down_;
    PillButton* up_;
};

// Gives a picker or field the dark rounded plate of the kit's quiet controls.
void applyFieldLook(QWidget* field);

// A tooltip that shows the text as written, even when it looks like markup.
QString plainToolTip(const QString& text);

// Opens an http or https address with a host in the desktop's browser; anything else is ignored. Returns
// whether it was handed on.
bool openWebAddress(const Url& address);
// Tests see the addresses instead of a browser; an empty function restores the desktop's opener.
void setWebOpener(std::function<void(const QString&)> opener);

// The instant as a wall-clock date and time in the calendar's zone.
QDateTime localDateTime(Date date, const Calendar& calendar);
// The locale's short time ("6:00 AM", "06:00").
QString shortTime(const QDateTime& time);
// The locale's abbreviated name of a weekday numbered 1 (Sunday) to 7 (Saturday).
QString shortWeekdayName(int sundayBasedDay);

} // namespace bw::kit
