#pragma once

// Driving the Decisions screen as an owner who scrolls: its layouts applied as the window system would before
// a paint, the batches of cards that scrolling asked for made, and the screen scrolled to the end of the
// cards made.

#include "app/kit/Screen.h"
#include "app/views/board/BoardCards.h"
#include "app/views/board/DecisionsView.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <vector>

namespace bw::testsupport {

// Runs the event loop and lays the screen out until no batch of cards is due.
inline void settleDecisionCards(const DecisionsView& view) {
    do {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } while (view.isBuilding());
}

// Moves the screen's scroll bar to its end and lets the cards that asks for be made.
inline void scrollDecisionsToEnd(const DecisionsView& view) {
    settleDecisionCards(view);
    QScrollBar* bar = view.scaffold()->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settleDecisionCards(view);
}

// Applies the screen's layouts as the window system does before a paint, and nothing else: no batch is made.
inline void layOutDecisions() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// The bottom of the last card made, in the scroll area's viewport.
inline int decisionCardsBottom(const DecisionsView& view) {
    const QWidget* viewport = view.scaffold()->scrollArea()->viewport();
    const ReorderableCard* last = view.cards().back();
    return last->mapTo(viewport, QPoint(0, last->height())).y();
}

// The ids of the cards shown, in order.
inline std::vector<Uuid> decisionCardIDs(const DecisionsView& view) {
    std::vector<Uuid> ids;
    for (ReorderableCard* card : view.cards()) ids.push_back(card->recommendation().id);
    return ids;
}

} // namespace bw::testsupport
