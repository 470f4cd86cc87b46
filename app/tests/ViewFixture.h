#pragma once

// The plainest set-up of a screen test: a model over a temporary store and the application's look.

#include "app/kit/Palette.h"
#include "app/model/AppModel.h"
#include "app/tests/ModelTestSupport.h"
#include "app/tests/ViewTestSupport.h"

#include <QApplication>
#include <QCoreApplication>

namespace bw::testsupport {

// A model over a temporary store, with the application's look installed for the screens a test makes over
// it; whatever operations those screens started have ended when it goes.
struct ViewFixture {
    ModelHarness harness;
    AppModel* model = nullptr;

    ViewFixture() {
        kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance()));
        model = &harness.makeModel();
    }
    ~ViewFixture() { drain(*model); }
};

} // namespace bw::testsupport
