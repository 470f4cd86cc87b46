#include "store/SampleData.h"

namespace bw::SampleData {

const std::vector<SampleProduct>& samples() {
    static const std::vector<SampleProduct> list = {
        {"Trailmark",
         "Offline hiking routes and trip planning",
         {{SurfaceKind::iPhone, "com.example.trailmark"}, {SurfaceKind::android, "com.example.trailmark"}},
         GoalDraft{"Help weekend hikers feel confident leaving cell coverage.", "Casual hikers, 1 to 3 trips a month",
                   "Hikers plan, save and finish routes without help",
                   "Become the trusted companion before, during and after a hike", ""}},
        {"Pocket Ledger",
         "Shared household budgets",
         {{SurfaceKind::iPhone, "com.example.ledger"},
          {SurfaceKind::android, "com.example.ledger"},
          {SurfaceKind::webApp, "https://ledger.example.com"}},
         std::nullopt},
        {"Studio Hours",
         "Booking for small creative studios",
         {{SurfaceKind::webApp, "https://book.studiohours.example.com"},
          {SurfaceKind::website, "https://studiohours.example.com"}},
         GoalDraft{"Let small studio owners fill their calendar without admin work.",
                   "Independent photographers and music teachers", "Bookings arrive without back-and-forth",
                   "Run the whole front desk for a one-person studio", ""}},
        {"Harborlight",
         "Marketing site for a coastal guide series",
         {{SurfaceKind::website, "https://harborlight.example.org"}},
         std::nullopt},
    };
    return list;
}

} // namespace bw::SampleData
