#pragma once

// For tests of a product-page tab as a person meets it: in the main window, on the product's route.

#include "app/kit/Children.h"
#include "app/model/AppModel.h"
#include "app/views/product/ProductPage.h"
#include "app/views/shell/MainWindow.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <typeinfo>

namespace bw::testsupport {

// Shows the product's page in `window` with `tab` selected and returns the tab's widget of class T. When the
// route shows no product page or the page holds no T, the running test fails there and the result is null.
template <class T>
T* showProductTab(AppModel& model, const MainWindow& window, const Uuid& productID, ProductTab tab) {
    model.setRoute(Route::product(productID));
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<ProductDetailView*>(window.currentScreen());
    if (!page) {
        ADD_FAILURE() << "the product's route shows no product page";
        return nullptr;
    }
    page->selectTab(tab);
    QCoreApplication::processEvents();
    T* shown = kit::childOfClass<T>(*page);
    if (!shown) ADD_FAILURE() << "the product page holds no " << typeid(T).name();
    return shown;
}

} // namespace bw::testsupport
