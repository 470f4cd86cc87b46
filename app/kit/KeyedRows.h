#pragma once

// The one way a view shows a list of records as widgets and keeps them across reloads: the widget of a key
// that stays is kept and updated in place, so typed text, focus, scroll position and open popovers survive;
// only new keys get new widgets and only gone keys lose theirs. Records are keyed by their id: a Uuid, or any
// ordered key (a connection's text id).
//
//     kit::KeyedRows<FindingRow, Finding> rows_{
//         [](const Finding& finding) { return finding.id; },
//         [this](const Finding& finding) { return new FindingRow(finding, list_); },
//         [](FindingRow& row, const Finding& finding) { row.setFinding(finding); }};
//     rows_.show(model_.findingsForProduct(productID_), listLayout_);
//
// `update` is called for every record, also right after `make`; widgets' setters skip values they already
// show. Long lists that scroll (hundreds of rows) are item models instead.

#include "base/Uuid.h"

#include <QBoxLayout>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace bw::kit {

// Puts `widgets` into `layout` in this order from index `first` on and shows them. In a box layout the other
// items after `first` follow the widgets in the order they had, and layout items keep their alignment and
// stretch; any other layout is refilled with the widgets in order when its order differs. The layout's items
// before `first` stay where they are. No widget is reparented or hidden on the way, so focus stays. Takes time
// in proportion to the layout's size, whatever the change, save for a list that only gained new widgets after
// those in place (a list made a batch at a time): those are put in, and nothing else moves. The widgets it
// shows are laid out together, once.
void placeInOrder(QLayout* layout, const std::vector<QWidget*>& widgets, int first = 0);

// Shows the hidden ones of `widgets` (each in `layout`), the layouts above them laid out once for all of them.
void showTogether(QLayout* layout, const std::vector<QWidget*>& widgets);

// Whether `widget` or a child of it holds its window's focus (the focus itself, or where it returns once the
// window is active again).
bool holdsWindowFocus(const QWidget* widget);
// When `leaving` holds its window's focus, hands it to the nearest widget of `shown` (the list as it was,
// `leaving` in it) that stays: the next one, else the one before.
void passFocusOn(QWidget* leaving, const std::vector<QWidget*>& shown, const std::vector<QWidget*>& staying);
// Takes a row out of the view at once (hidden, so out of the Tab order, and out of its parent's layouts) and
// deletes it once control is back in the event loop. It keeps its parent until then: taken out of its window,
// Qt would walk the whole window's focus chain for it.
void retireRow(QWidget* widget);

template <class W, class Record, class Key = Uuid>
class KeyedRows {
public:
    using KeyOf = std::function<Key(const Record&)>;
    using Make = std::function<W*(const Record&)>;
    using Update = std::function<void(W&, const Record&)>;

    KeyedRows(KeyOf key, Make make, Update update)
        : key_(std::move(key)), make_(std::move(make)), update_(std::move(update)) {}
    KeyedRows(const KeyedRows&) = delete;
    KeyedRows& operator=(const KeyedRows&) = delete;

    // Brings the widgets to `records`: kept widgets are updated, new ones made (and updated), those of keys no
    // longer listed taken out of the view at once and deleted once control is back in the event loop (a reload
    // can run inside a click on the very row it removes). Returns the widgets in the records' order; placing them is the caller's.
    const std::vector<W*>& update(const std::vector<Record>& records) {
        std::map<Key, QPointer<W>> kept;
        std::vector<W*> ordered;
        ordered.reserve(records.size());
        for (const Record& record : records) {
            const Key key = key_(record);
            if (kept.contains(key)) continue; // a key listed twice shows once
            auto found = rows_.find(key);
            W* widget = found != rows_.end() && found->second ? found->second.data() : nullptr;
            if (!widget) widget = make_(record);
            update_(*widget, record);
            kept[key] = widget;
            ordered.push_back(widget);
        }
        for (auto& [key, widget] : rows_) {
            if (!widget || kept.contains(key)) continue;
            // A removed row (a declined card) leaves the focus with its neighbour, not wherever Qt would put it.
            if (holdsWindowFocus(widget.data())) {
                passFocusOn(widget.data(), std::vector<QWidget*>(shown_.begin(), shown_.end()),
                            std::vector<QWidget*>(ordered.begin(), ordered.end()));
            }
            retire(widget.data());
        }
        rows_ = std::move(kept);
        shown_ = std::move(ordered);
        return shown_;
    }

    // update, then places the widgets in order into `layout` from index `first` on (see placeInOrder).
    const std::vector<W*>& show(const std::vector<Record>& records, QLayout* layout, int first = 0) {
        update(records);
        placeInOrder(layout, std::vector<QWidget*>(shown_.begin(), shown_.end()), first);
        return shown_;
    }

    // Adds widgets for the records whose keys have none yet after those shown, at the end of `layout`, and
    // shows them; nothing else is touched. Takes time in proportion to `records`, not to the list shown: for a
    // list that grows at its end a batch at a time.
    const std::vector<W*>& append(const std::vector<Record>& records, QLayout* layout) {
        std::vector<QWidget*> added;
        for (const Record& record : records) {
            const Key key = key_(record);
            auto found = rows_.find(key);
            if (found != rows_.end() && found->second) continue;
            W* widget = make_(record);
            update_(*widget, record);
            rows_[key] = widget;
            shown_.push_back(widget);
            layout->addWidget(widget);
            added.push_back(widget);
        }
        showTogether(layout, added);
        return shown_;
    }

    // Puts the widgets of `records` in order at index `at` of those shown (at most their count): a record
    // without a widget gets one, made and updated; a record that has one keeps it, moved to its place and not
    // updated. The widgets shown stay as they are, and placing the new ones is the caller's. Takes time in
    // proportion to `records`, not to the list shown: for a list made a batch at a time that grows inside.
    const std::vector<W*>& insert(const std::vector<Record>& records, std::size_t at) {
        std::vector<W*> added;
        added.reserve(records.size());
        for (const Record& record : records) {
            const Key key = key_(record);
            auto found = rows_.find(key);
            W* widget = found != rows_.end() && found->second ? found->second.data() : nullptr;
            if (widget) {
                if (std::find(added.begin(), added.end(), widget) != added.end()) continue; // listed twice
                const auto place = std::find(shown_.begin(), shown_.end(), widget);
                if (place != shown_.end()) {
                    if (static_cast<std::size_t>(place - shown_.begin()) < at) --at;
                    shown_.erase(place);
                }
            } else {
                widget = make_(record);
                update_(*widget, record);
                rows_[key] = widget;
            }
            added.push_back(widget);
        }
        at = std::min(at, shown_.size());
        shown_.insert(shown_.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
        return shown_;
    }

    // The records of `records` that have a widget, with up to `batch` more without one, in the records'
    // order: what a long list shows now when it makes its widgets a batch at a time. Fewer than `records`
    // while some remain to be made.
    std::vector<Record> withNext(const std::vector<Record>& records, std::size_t batch) const {
        std::vector<Record> shown;
        shown.reserve(records.size());
        std::size_t added = 0;
        for (const Record& record : records) {
            if (find(key_(record)) || added++ < batch) shown.push_back(record);
        }
        return shown;
    }

    W* find(const Key& key) const {
        const auto found = rows_.find(key);
        return found == rows_.end() ? nullptr : found->second.data();
    }
    // The widgets of the last update, in order.
    const std::vector<W*>& widgets() const { return shown_; }
    std::size_t size() const { return rows_.size(); }

private:
    static void retire(QWidget* widget) { retireRow(widget); }

    KeyOf key_;
    Make make_;
    Update update_;
    std::map<Key, QPointer<W>> rows_;
    std::vector<W*> shown_;
};

} // namespace bw::kit
