#pragma once

// Products for the tests of the model's periodic work and run queue: real or sample, with or without a
// confirmed goal and research schedule, written straight into the harness's store.

#include "app/model/UserDefaults.h"
#include "app/tests/ModelTestSupport.h"
#include "core/Product.h"
#include "core/ProductDraft.h"
#include "core/RunSchedule.h"

#include <QTest>

#include <chrono>
#include <map>
#include <string>

namespace bw::testsupport {

struct ProductSetup {
    std::map<SurfaceKind, std::string> surfaces = {{SurfaceKind::iPhone, "com.example.app"}};
    bool confirmedGoal = true;
    // A schedule for every weekday at 06:00, confirmed a week before the test's time.
    bool confirmedSchedule = true;
    // Start of a succeeded run, if any.
    std::optional<Date> succeededRunAt = std::nullopt;
};

inline Uuid addProduct(PortfolioStore& store, const std::string& name, const ProductSetup& setup = {}) {
    using namespace std::chrono_literals;
    const Date created = testNow - 24h * 30;
    const Uuid productID = store.saveProduct(ProductDraft{name, "A product of the test portfolio", setup.surfaces},
                                             std::nullopt, created);
    if (setup.confirmedGoal) {
        store.saveGoal(GoalDraft{.purpose = "Get hikers home.",
                                 .targetUsers = "Hikers",
                                 .successLooksLike = "Safe trips",
                                 .longTermDirection = "Europe",
                                 .constraints = ""},
                       productID, created);
    }
    if (setup.confirmedSchedule) {
        store.saveSchedule(RunSchedule{.productID = productID,
                                       .weekdays = {1, 2, 3, 4, 5, 6, 7},
                                       .hour = 6,
                                       .isEnabled = true,
                                       .confirmedAt = testNow - 24h * 7});
    }
    if (setup.succeededRunAt) {
        ProductRun run = store.startRun(productID, RunTrigger::scheduled, *setup.succeededRunAt);
        run.status = RunStatus::succeeded;
        run.finishedAt = run.startedAt + 5min;
        store.updateRun(run);
    }
    return productID;
}

inline void acknowledge(const ModelHarness& harness) {
    harness.defaults().setBool(DefaultsKey::setupAcknowledged, true);
}

// Runs the event loop until the condition holds (work the model started by itself, on its worker threads).
template <class Condition>
bool settle(Condition condition) {
    return QTest::qWaitFor(condition, 20000);
}

} // namespace bw::testsupport
