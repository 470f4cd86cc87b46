#pragma once

// The frame every feature operation shares: a guarded operation claims its id in one of the model's busy
// sets before it starts and gives it back when it ends, whatever happened in between. Failures go to
// AppModel::routeError; operations catch what they await themselves (a dropped coroutine swallows errors).
//
//     const BusyMark mark(*this, BusySet::draftingProducts, productID);
//     if (!mark.claimed()) co_return;  // the same work is already under way
//
// A mark lives in the operation's coroutine frame, so it is given back after the operation's last step.

#include "app/model/AppModel.h"

namespace bw {

class BusyMark {
public:
    // Claims the id unless the set already holds it.
    BusyMark(AppModel& model, AppModel::BusySet set, const Uuid& id) : model_(model), set_(set), id_(id) {
        claimed_ = !model_.busySet(set_).contains(id_);
        if (claimed_) model_.insertBusyID(set_, id_);
    }
    ~BusyMark() {
        if (claimed_) model_.clearBusyID(set_, id_);
    }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

    // False when the work was already under way: the operation returns at once and changes nothing.
    bool claimed() const { return claimed_; }

private:
    AppModel& model_;
    AppModel::BusySet set_;
    Uuid id_;
    bool claimed_ = false;
};

} // namespace bw
