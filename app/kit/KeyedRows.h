#pragma once

// Widgets kept by record id across reloads: a reload updates the widget of an id that stays in place, so
// typed text, focus, scroll position and open popovers survive; only new ids get new widgets and only gone
// ids lose theirs. Records are keyed by their id: a Uuid, or any ordered key (a connection's text id).

#include "base/Uuid.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

namespace bw::kit {

template <class W, class Key = Uuid>
class KeyedRows {
public:
    // The widgets for `ids`, in that order: existing ones reused, `make` called for new ids; widgets of ids no
    // longer listed are deleted.
    std::vector<W*> sync(const std::vector<Key>& ids, const std::function<W*(const Key&)>& make) {
        std::map<Key, QPointer<W>> kept;
        std::vector<W*> ordered;
        for (const Key& id : ids) {
            auto found = rows_.find(id);
            W* widget = found != rows_.end() && found->second ? found->second.data() : nullptr;
            if (!widget) widget = make(id);
            kept[id] = widget;
            ordered.push_back(widget);
        }
        for (auto& [id, widget] : rows_) {
            if (widget && !kept.contains(id)) delete widget.data();
        }
        rows_ = std::move(kept);
        return ordered;
    }
    W* find(const Key& id) const {
        const auto found = rows_.find(id);
        return found == rows_.end() ? nullptr : found->second.data();
    }
    std::size_t size() const { return rows_.size(); }

private:
    std::map<Key, QPointer<W>> rows_;
};

} // namespace bw::kit
