// The research views on the offscreen platform: the run controls and their step bar, the brief progress
// line, the schedule tab and the research tab.

#include "app/kit/Controls.h"
#include "app/kit/Formats.h"
#include "app/kit/Palette.h"
#include "app/kit/Panels.h"
#include "app/model/AIServices.h"
#include "app/tests/AccessibleNames.h"
#include "app/tests/BackgroundFixture.h"
#include "app/tests/PortfolioRecords.h"
#include "app/tests/RequireChild.h"
#include "app/views/board/RecommendationTags.h"
#include "app/views/portfolio/PortfolioView.h"
#include "app/views/research/BriefProgressStatus.h"
#include "app/views/research/ResearchTab.h"
#include "app/views/research/RunControls.h"
#include "app/views/research/ScheduleTab.h"
#include "core/JobPreview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <future>

namespace bw::testsupport {
namespace {

using namespace std::chrono_literals;
using kit::Palette::accentLight;
using kit::Palette::surfaceHigh;

// Sets the default locale for one test and puts the earlier one back.
struct LocaleScope {
    // The braces hold only the switch, because the earlier locale is already saved by then:
    // members are initialised before a constructor's body runs.
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(previous); }
    // QLocale's default constructor copies the default locale in force at that moment, so this
    // needs no initialiser. Setting the new locale in an initialiser placed ahead of this member
    // would lose the earlier one.
    QLocale previous;
};

// Builds a manual run with random ids that exists only in memory; nothing is written to a store.
// With no step given, the run counts as started but not yet at its first step, which the step bar
// shows as zero lit segments.
ProductRun runAt(std::optional<RunStep> step) {
    ProductRun run = ProductRun::started(Uuid::random(), Uuid::random(), RunTrigger::manual, testNow);
    run.currentStep = step;
    return run;
}

TEST(RunProgressBar, LightsTheStepsPassedAndTheCurrentOne) {
    struct Case {
        std::optional<RunStep> step;
        int lit;
    };
    // The lit count includes the current step. For research it is 2, so segments 0 and 1 take the
    // accent colour and 2 to 5 the plain surface colour, and the accessible name reads "Step 2 of
    // 6".
    for (const Case& c : {Case{std::nullopt, 0}, Case{RunStep::research, 2}, Case{RunStep::propose, 6}}) {
        RunProgressBar bar;
        bar.setRun(runAt(c.step));
        EXPECT_EQ(bar.litSegments(), c.lit);
        EXPECT_EQ(bar.accessibleName(), QStringLiteral("Step %1 of 6").arg(c.lit));
        for (int index = 0; index < 6; ++index)
            EXPECT_EQ(bar.segmentColour(index), index < c.lit ? accentLight() : surfaceHigh()) << index;
    }
}

// Order matters in the tests built on this: write records to the harness's store first, then call
// load(), then build the views. The model pointer is null until load() has run, and entryOf() goes
// through it.
struct RunViews : ::testing::Test {
    ModelHarness harness;
    AppModel* model = nullptr;

    // The cast is unchecked, so the test program must have created a full QApplication, not just a
    // QCoreApplication, before the first of these tests starts.
    void SetUp() override { kit::installLook(*static_cast<QApplication*>(QCoreApplication::instance())); }
    // Makes the model and waits for one reload, so that what the test stored beforehand is there
    // when the views are built. Records added to the store later need another reload before the
    // model shows them.
    AppModel& load() {
        model = &harness.makeModel();
        await(model->reload());
        return *model;
    }
    // Returns a copy, so a held entry does not follow later reloads; tests that wait for a change
    // call this again each time. The id must belong to a product the model has loaded, because the
    // result is dereferenced without a check.
    PortfolioEntry entryOf(const Uuid& id) { return *model->entry(id); }
    // Searches the whole tree under root by object name and type. It returns null when either does
    // not match, so renaming an object in a view makes the tests that use the result directly
    // crash rather than fail with a message.
    template <class W>
    W* child(QWidget& root, const char* name) {
        return root.findChild<W*>(QString::fromUtf8(name));
    }
};

// Unlike the test that follows a run, this one does not call acknowledge(), so the click can only
// raise the consent request. The state has to stay ready, so that the button can be used again
// afterwards.
TEST_F(RunViews, RunNowWithoutConsentAsksForItAndQueuesNothing) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    AppModel& model = load();
    RunControls controls(model, entryOf(id));
    controls.show();
    ASSERT_EQ(controls.state(), RunControls::State::ready);
    QTest::mouseClick(child<QPushButton>(controls, "runNow"), Qt::LeftButton);
    EXPECT_TRUE(model.consentRequested());
    EXPECT_TRUE(model.queuedRuns().empty());
    EXPECT_EQ(controls.state(), RunControls::State::ready);
}

// The hint beside Run Now, and the one asking for a confirmed goal, are one line where the row has room for them,
// and wrap rather than widen a narrow row.
TEST_F(RunViews, TheRunHintWrapsOnlyWhereTheRowIsNarrow) {
    const Uuid ready = addProduct(*harness.store, "Trailmark");
    const Uuid needsGoal = addProduct(*harness.store, "Pocket Ledger", ProductSetup{.confirmedGoal = false});
    AppModel& model = load();
    // Each row gives a holder width and the number of text lines expected there. The longer ready
    // hint goes from one line at 620 to two at 400 and three at 300, while the goal hint still
    // fits one line at 400 and needs two at 200.
    const struct {
        const Uuid* product;
        const char* text;
        int width;
        int lines;
    } rows[] = {{&ready, "runReadyText", 900, 1},     {&ready, "runReadyText", 620, 1},
                {&ready, "runReadyText", 400, 2},     {&ready, "runReadyText", 300, 3},
                {&needsGoal, "runNeedsGoalText", 900, 1}, {&needsGoal, "runNeedsGoalText", 400, 1},
                {&needsGoal, "runNeedsGoalText", 200, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " at " + std::to_string(row.width));
        const Uuid& id = *row.product;
        QWidget holder;
        auto* line = new QHBoxLayout(&holder);
        // Without margins the row gets the whole width named in the table. The stretch after the
        // controls takes up the spare room, so a wide holder does not force the controls to fill
        // it.
        line->setContentsMargins(0, 0, 0, 0);
        auto* controls = new RunControls(model, entryOf(id), &holder);
        line->addWidget(controls);
        line->addStretch(1);
        holder.resize(row.width, 100);
        holder.show();
        // Delivers just the pending layout requests, so that the sizes read below are the settled
        // ones. Measuring before this could catch the label at a width from before its text was
        // laid out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto* hint = child<QLabel>(*controls, row.text);
        ASSERT_NE(hint, nullptr);
        ASSERT_TRUE(hint->isVisible());
        EXPECT_LE(controls->width(), row.width) << "the row is not widened";
        // The limit is on what the holder asks for, not on its present size: a hint that insisted
        // on one line would raise this minimum and push a narrow window wider.
        EXPECT_LE(holder.minimumSizeHint().width(), 300);
        // The line count is the label's height for its width divided by the line spacing, rounded
        // to the nearest whole number by adding half a line first. With a spacing of 16, a height
        // of 30 gives (30 + 8) / 16 = 2, so a few pixels more or less do not change the count.
        const int lineHeight = QFontMetrics(hint->font()).lineSpacing();
        const int shownHeight = hint->heightForWidth(hint->width());
        EXPECT_EQ((shownHeight + lineHeight / 2) / lineHeight, row.lines) << hint->width() << " wide";
        EXPECT_GE(hint->height(), shownHeight) << "its lines are cut";
    }
}

TEST_F(RunViews, RunNowWithConsentFollowsTheRunThroughItsSteps) {
    acknowledge(harness);
    const Uuid id = addProduct(*harness.store, "Trailmark");
    const Uuid other = addProduct(*harness.store, "Pocket Ledger");
    std::promise<void> release;
    // The engine waits on this future while the test goes on clicking and checking, so the engine
    // function must run on a thread other than the test's; on the same thread the wait would block
    // the code that ends it.
    std::shared_future<void> released = release.get_future().share();
    AppModel& model = load();
    // Captures the test's locals by reference, so the queue has to be finished before the test
    // returns; the last settle() sees to that. The store is written before each call of changed(),
    // because the views learn of a step from the reloaded entry and not from the run object here.
    harness.engines->run = [&](const PortfolioEntry& entry, RunTrigger trigger, const std::function<void()>& changed) {
        ProductRun run = harness.store->startRun(entry.id(), trigger, testNow);
        if (entry.id() == id) {
            changed();
            run.currentStep = RunStep::research;
            harness.store->updateRun(run);
            changed();
            released.wait();
        }
        // Reached at once for the second product, and for the first only after the release.
        // Setting both the status and the finishing time closes the run in the store, which lets
        // the controls go back to ready.
        run.status = RunStatus::succeeded;
        run.finishedAt = testNow + 5min;
        harness.store->updateRun(run);
        return run;
    };
    RunControls controls(model, entryOf(id));
    RunControls waiting(model, entryOf(other));
    controls.show();
    waiting.show();

    QTest::mouseClick(child<QPushButton>(controls, "runNow"), Qt::LeftButton);
    EXPECT_FALSE(model.consentRequested());
    // Queued while the first product's run is still held, so this one cannot start. Its controls
    // must show the waiting state straight away, with no event processing in between, and hide the
    // button so that it cannot be queued twice from there.
    model.queueRun(other, RunTrigger::manual);
    EXPECT_EQ(waiting.state(), RunControls::State::waiting);
    EXPECT_FALSE(child<QPushButton>(waiting, "runNow")->isVisible());

    // The row lights two segments once the reloaded entry carries the run at its research step.
    ASSERT_TRUE(settle([&] {
        return controls.state() == RunControls::State::running && child<RunProgressBar>(controls, "runProgressBar")->litSegments() == 2;
    }));
    // Looked up again only after the wait, when the bar is known to show the research step. The
    // width limit keeps the bar a small part of the row, with the step text beside it.
    auto* bar = child<RunProgressBar>(controls, "runProgressBar");
    EXPECT_LE(bar->width(), 140);
    EXPECT_EQ(child<QLabel>(controls, "runStepText")->text(), QStringLiteral("Researching against the goal, step 2 of 6"));
    EXPECT_TRUE(std::find(model.queuedRuns().begin(), model.queuedRuns().end(), id) != model.queuedRuns().end())
        << "running takes precedence over the queue";

    // Lets the held run finish; the second product's run then passes through without waiting.
    // isProcessingQueue() turns false only when the queue is done, so neither run can still be
    // using this test's locals after the next line.
    release.set_value();
    ASSERT_TRUE(settle([&] { return !model.isProcessingQueue(); }));
    EXPECT_EQ(controls.state(), RunControls::State::ready);
}

TEST_F(RunViews, AProductWithoutAConfirmedGoalOffersNoButton) {
    const Uuid id = addProduct(*harness.store, "Studio Hours", ProductSetup{.confirmedGoal = false});
    AppModel& model = load();
    RunControls controls(model, entryOf(id));
    controls.show();
    // Without a confirmed goal the button gives way to a text that says what is needed, so a run
    // cannot be started from this row.
    EXPECT_EQ(controls.state(), RunControls::State::needsGoal);
    EXPECT_FALSE(child<QPushButton>(controls, "runNow")->isVisible());
    EXPECT_TRUE(child<QLabel>(controls, "runNeedsGoalText")->isVisible());
    // Queued all the same: it waits.
    model.setQueuedRuns({id});
    // Being queued outranks the missing goal: the same controls go from needsGoal to waiting. The
    // state is read directly after setQueuedRuns(), so it has to be current when that call
    // returns.
    EXPECT_EQ(controls.state(), RunControls::State::waiting);
}

TEST_F(RunViews, AProductCardShowsTheStepBarOnlyWhileItsRunIsActive) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    AppModel& model = load();
    // A private copy: giving it an active run changes neither the model nor the store, and the
    // card learns of it only through setEntry().
    PortfolioEntry entry = entryOf(id);
    ProductCard card(model, entry);
    auto* bar = child<RunProgressBar>(card, "runProgressBar");
    // The card itself is not shown, so isVisible() would be false for the bar in either case.
    // isVisibleTo() asks whether the bar would appear if the card did, which is the part the card
    // decides.
    EXPECT_FALSE(bar->isVisibleTo(&card));
    entry.activeRun = runAt(RunStep::scan);
    card.setEntry(entry);
    EXPECT_TRUE(bar->isVisibleTo(&card));
    EXPECT_EQ(bar->litSegments(), 3);
}

// ---------------------------------------------------------------------------------------------------------

TEST(BriefProgressStatus, ShowsTheStepTheEstimateAndTheFills) {
    // The typical duration is in seconds and may be unknown; the elapsed time counts from the
    // start of the step. The three fractions are the fills of the bar's segments, one for each
    // step, and position is the step number the bar speaks.
    struct Case {
        BriefStep step;
        std::optional<double> typical;
        std::chrono::seconds elapsed;
        QString text;
        std::array<double, 3> fractions;
        int position;
    };
    // With a typical 120 s, 30 s gives a fill of 30 / 120 = 0.25, and the 90 s left are told as
    // about 2 minutes. At 300 s the fill stops at 0.95, so an overdue step does not look finished.
    // With no typical time there is nothing to divide by: the segment is full and the text counts
    // up instead, 75 s being 1m 15s.
    const Case cases[] = {
        {BriefStep::gathering, 120.0, 5s, QStringLiteral("Gathering product details, step 1 of 3"), {1, 0, 0}, 1},
        {BriefStep::saving, 120.0, 5s, QStringLiteral("Saving the brief, step 3 of 3"), {1, 1, 1}, 3},
        {BriefStep::writing, 120.0, 30s, QStringLiteral("Writing the brief, step 2 of 3. About 2 min left"),
         {1, 0.25, 0}, 2},
        {BriefStep::writing, 120.0, 300s, QStringLiteral("Writing the brief, step 2 of 3. Taking longer than usual"),
         {1, 0.95, 0}, 2},
        {BriefStep::writing, std::nullopt, 75s, QStringLiteral("Writing the brief, step 2 of 3. 1m 15s so far"),
         {1, 1, 0}, 2},
    };
    for (const Case& c : cases) {
        // The status reads the time through the lambda, which refers to this variable. It is
        // declared before the status so that it outlives it.
        Date now = testNow + c.elapsed;
        BriefProgressStatus status(BriefProgress{c.step, testNow, c.typical}, [&now] { return now; });
        EXPECT_EQ(status.statusText(), c.text);
        EXPECT_EQ(status.fractions(), c.fractions) << c.text.toStdString();
        EXPECT_EQ(status.bar()->accessibleName(), QStringLiteral("Step %1 of 3").arg(c.position));
    }
}

// Only the clock moves here, from 10 s to 60 s of a typical 120 s; the progress object stays the
// same. tick() has to read the time again by itself, and with exactly 60 s left the text already
// says less than a minute.
TEST(BriefProgressStatus, TicksWithoutANewProgressAndStacksWhenNarrow) {
    Date now = testNow + 10s;
    BriefProgressStatus status(BriefProgress{BriefStep::writing, testNow, 120.0}, [&now] { return now; });
    const auto before = status.fractions();
    now = testNow + 60s;
    status.tick();
    EXPECT_GT(status.fractions()[1], before[1]);
    EXPECT_EQ(status.statusText(), QStringLiteral("Writing the brief, step 2 of 3. Less than a minute left"));

    // Shown before it is resized, because Qt puts off the resize event of a hidden widget until it
    // is shown, and the arrangement checked below depends on the new width.
    status.show();
    // No parent layout is there to apply height-for-width, so the test asks for the matching
    // height itself. Side by side the bar keeps 140 pixels; stacked at 200 it takes the full
    // width.
    status.resize(900, status.heightForWidth(900));
    EXPECT_TRUE(status.isSideBySide());
    EXPECT_EQ(status.bar()->width(), 140);
    status.resize(200, status.heightForWidth(200));
    EXPECT_FALSE(status.isSideBySide());
    EXPECT_EQ(status.bar()->width(), 200);
}

// ---------------------------------------------------------------------------------------------------------

TEST(ScheduleTexts, HourLabelsKeepTheirHourAcrossAClockChange) {
    const Calendar berlin = *Calendar::named("Europe/Berlin");
    const LocaleScope german(QLocale(QLocale::German, QLocale::Germany));
    // 29 March 2026: clocks go from 02:00 to 03:00; 25 October 2026: from 03:00 back to 02:00.
    const Date spring = *berlin.date(2026, 3, 29, 12);
    // Both reference times are noon, after that day's change. A label made by adding elapsed hours
    // to midnight would be wrong on these days: 14 hours after midnight is 15:00 in spring, and 23
    // hours after midnight is 22:00 in autumn. The checks below therefore need labels set by the
    // wall clock.
    const Date autumn = *berlin.date(2026, 10, 25, 12);
    EXPECT_EQ(scheduleHourLabel(0, spring, berlin), QStringLiteral("00:00"));
    EXPECT_EQ(scheduleHourLabel(2, spring, berlin), QStringLiteral("03:00")) << "the skipped hour moves on";
    EXPECT_EQ(scheduleHourLabel(14, spring, berlin), QStringLiteral("14:00"));
    EXPECT_EQ(scheduleHourLabel(2, autumn, berlin), QStringLiteral("02:00"));
    EXPECT_EQ(scheduleHourLabel(23, autumn, berlin), QStringLiteral("23:00"));

    // The next run after the spring change is still at the schedule's wall-clock hour, on the right day.
    RunSchedule schedule{.productID = Uuid::random(), .weekdays = {2}, .hour = 6, .isEnabled = true,
                         .confirmedAt = spring};
    // Weekdays count from Sunday as 1, so 2 is Monday. The reference day is Sunday 29 March, which
    // makes the next run 06:00 on the 30th. The day name comes from the default locale, while the
    // words around it stay English.
    EXPECT_EQ(scheduleStatusText(schedule, spring, berlin), QStringLiteral("Next run Montag 06:00"));
}

TEST(ScheduleTexts, TimesAndDatesInTheLocalesShortFormsWithoutSeconds) {
    const Calendar berlin = *Calendar::named("Europe/Berlin");
    const Date monday = *berlin.date(2026, 3, 30, 12);
    // Day 5 is Thursday, counting from Sunday as 1. Seen from Monday 30 March, the next run falls
    // on 2 April.
    const RunSchedule schedule{.productID = Uuid::random(), .weekdays = {5}, .hour = 6, .isEnabled = true,
                               .confirmedAt = monday};
    // Also a Thursday at 06:00, but in winter time, while the next run is in summer time. The
    // shared wall-clock hour lets the last check of the loop compare the end of the status with
    // this date's short time.
    const Date started = *berlin.date(2026, 3, 5, 6, 0);
    struct Case {
        QLocale locale;
        QString status;
        QString start;
    };
    const Case cases[] = {
        {QLocale::c(), QStringLiteral("Next run Thursday 06:00"), QStringLiteral("Thu, Mar 5, 06:00")},
        {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Next run Thursday 6:00 AM"),
         QStringLiteral("Thu, Mar 5, 6:00 AM")},
        {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("Next run Donnerstag 06:00"),
         QStringLiteral("Do., 5. M\u00E4rz, 06:00")},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts from the locale that was in force
        // before the test and the last one leaves nothing behind.
        const LocaleScope scope(c.locale);
        SCOPED_TRACE(c.locale.name().toStdString());
        EXPECT_EQ(scheduleStatusText(schedule, monday, berlin), c.status);
        EXPECT_EQ(runStartText(started, berlin), c.start);
        EXPECT_TRUE(c.status.endsWith(QLatin1Char(' ') + kit::shortTime(started, berlin)));
    }
}

// The conditions are checked in order: a missing or unconfirmed schedule comes first, then a
// paused one, then the next run. The schedule is changed one field at a time, so each expected
// text has a single cause.
TEST(ScheduleTexts, StatusFollowsTheStoredSchedule) {
    const Calendar utc = Calendar::utc();
    RunSchedule schedule{.productID = Uuid::random(), .weekdays = {4}, .hour = 6, .isEnabled = true, .confirmedAt = std::nullopt};
    EXPECT_EQ(scheduleStatusText(std::nullopt, testNow, utc), QStringLiteral("Nothing runs until you confirm."));
    EXPECT_EQ(scheduleStatusText(schedule, testNow, utc), QStringLiteral("Nothing runs until you confirm."));
    schedule.confirmedAt = testNow;
    schedule.isEnabled = false;
    EXPECT_EQ(scheduleStatusText(schedule, testNow, utc), QStringLiteral("Paused."));
    schedule.isEnabled = true;
    // Confirmed and enabled but with no weekday, the schedule has no next run to name, so the
    // status is empty rather than half a sentence.
    schedule.weekdays = {};
    EXPECT_EQ(scheduleStatusText(schedule, testNow, utc), QString());
}

// The status decides first and the run's own text second. A success shows its summary, or
// "Finished" without one; a failed or interrupted run shows its error message, or "Didn't finish"
// without one.
TEST(ScheduleTexts, RunDetailsByStatus) {
    ProductRun run = runAt(std::nullopt);
    EXPECT_EQ(runDetailText(run), QStringLiteral("In progress"));
    run.status = RunStatus::succeeded;
    EXPECT_EQ(runDetailText(run), QStringLiteral("Finished"));
    run.summary = "Three new ideas.";
    EXPECT_EQ(runDetailText(run), QStringLiteral("Three new ideas."));
    // The summary set above is still there, so this also shows that a run that did not succeed
    // ignores it.
    for (RunStatus status : {RunStatus::failed, RunStatus::interrupted}) {
        run.status = status;
        EXPECT_EQ(runDetailText(run), QStringLiteral("Didn't finish"));
    }
    // The text comes back with its tags as plain characters, neither stripped nor escaped. A label
    // that shows it therefore has to treat it as plain text.
    run.errorMessage = "<b>The AI stopped.</b>";
    EXPECT_EQ(runDetailText(run), QStringLiteral("<b>The AI stopped.</b>"));
}

TEST_F(RunViews, ScheduleConfirmStoresAscendingDaysAndResavingKeepsTheConfirmation) {
    const Uuid id = addProduct(*harness.store, "Trailmark", ProductSetup{.confirmedSchedule = false});
    AppModel& model = load();
    ScheduleTab tab(model, entryOf(id));
    tab.show();
    // The product has no confirmed schedule, so the tab starts from the suggested one. The
    // expected day is read from that suggestion instead of being written out here, so another
    // suggested day would not break this check.
    const RunSchedule suggested = RunSchedule::suggested(id);
    EXPECT_EQ(tab.weekdays(), (std::set<int>{static_cast<int>(suggested.weekdays[0])}));
    EXPECT_EQ(tab.hour(), 6);
    EXPECT_EQ(tab.limit(), 5);
    auto* header = child<kit::MonoLabel>(tab, "scheduleHeader");
    auto* button = child<QPushButton>(tab, "saveSchedule");
    EXPECT_EQ(header->text(), QStringLiteral("PROPOSED SCHEDULE, NOT CONFIRMED"));
    EXPECT_EQ(button->text(), QStringLiteral("Confirm Schedule"));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(tab, "activeToggle")->isVisible());
    EXPECT_EQ(child<QLabel>(tab, "scheduleStatus")->text(), QStringLiteral("Nothing runs until you confirm."));
    EXPECT_EQ(child<QComboBox>(tab, "hourPicker")->count(), 24);
    EXPECT_EQ(child<QComboBox>(tab, "hourPicker")->itemText(0), kit::shortTime(QDateTime(QDate(2026, 3, 4), QTime(0, 0))));

    // Friday, then Monday; a third day is ignored; no day at all disables the button.
    tab.toggleDay(static_cast<int>(suggested.weekdays[0]));
    // Taking away the one suggested day left the set empty. From here the clicks give {6}, then
    // {2, 6}, and the third is dropped because two days is the limit.
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(child<QWidget>(tab, "day-6"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(tab, "day-2"), Qt::LeftButton);
    QTest::mouseClick(child<QWidget>(tab, "day-4"), Qt::LeftButton);
    // A std::set is sorted whatever the order of the clicks, so this proves the chosen days but
    // not their order. The ascending order is proved further down, on the vector that was stored.
    EXPECT_EQ(tab.weekdays(), (std::set<int>{2, 6}));
    ASSERT_TRUE(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    // Saving does not finish within the click, so the test waits, fetching a fresh entry on each
    // try, until the confirmation has reached the model.
    ASSERT_TRUE(settle([&] { return entryOf(id).schedule && entryOf(id).schedule->confirmedAt; }));
    const RunSchedule stored = *entryOf(id).schedule;
    EXPECT_EQ(stored.weekdays, (std::vector<std::int64_t>{2, 6}));
    EXPECT_EQ(stored.confirmedAt, testNow);
    EXPECT_EQ(header->text(), QStringLiteral("RESEARCH SCHEDULE"));
    EXPECT_EQ(button->text(), QStringLiteral("Save Schedule"));
    // The button compares the form with the stored schedule. Straight after saving they are equal,
    // so there is nothing to save.
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(child<QCheckBox>(tab, "activeToggle")->isVisible());
    EXPECT_TRUE(child<QLabel>(tab, "scheduleStatus")->text().startsWith(QStringLiteral("Next run ")));

    // A change and its undoing leave nothing to save; a pause re-saved a day later keeps the first date.
    tab.setLimit(6);
    EXPECT_TRUE(button->isEnabled());
    tab.setLimit(5);
    EXPECT_FALSE(button->isEnabled());
    QTest::mouseClick(child<QCheckBox>(tab, "activeToggle"), Qt::LeftButton);
    // What isEnabled() answers here follows the Active toggle, not whether the widget accepts
    // input: the tab still takes the click on its save button below.
    EXPECT_FALSE(tab.isEnabled());
    EXPECT_TRUE(child<QLabel>(tab, "scheduleStatus")->text().startsWith(QStringLiteral("Next run ")))
        << "unsaved edits leave the status alone";
    *harness.clock = testNow + 24h;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(settle([&] { return !entryOf(id).schedule->isEnabled; }));
    // The clock stood a day later when this was saved, so a save that stamped the time again would
    // give testNow + 24h. The first confirmation date has to survive.
    EXPECT_EQ(entryOf(id).schedule->confirmedAt, testNow);
    EXPECT_EQ(child<QLabel>(tab, "scheduleStatus")->text(), QStringLiteral("Paused."));
}

TEST_F(RunViews, ScheduleStatusMovesOnAsTimePasses) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    AppModel& model = load();
    ScheduleTab tab(model, entryOf(id));
    const RunSchedule stored = *entryOf(id).schedule;
    // The default product setup must come with a confirmed and active schedule; without one there
    // would be no next run and the rest of the test would prove nothing.
    ASSERT_TRUE(stored.confirmedAt && stored.isEnabled);
    auto* status = child<QLabel>(tab, "scheduleStatus");
    const QString before = status->text();
    ASSERT_TRUE(before.startsWith(QStringLiteral("Next run ")));

    // Past that run, the line names the next one once the clock ticks; no reload is needed.
    const Date next = *stored.nextRun(testNow, model.services().calendar);
    *harness.clock = next + 1h;
    auto* clock = tab.findChild<QTimer*>(QStringLiteral("scheduleClock"));
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isActive());
    // The status can lag behind the real time by one interval, so a minute is the longest allowed.
    EXPECT_LE(clock->interval(), 60'000);
    // Emits the timer's signal by name, so the tab reacts as it would to a real tick without the
    // test waiting for one.
    ASSERT_TRUE(QMetaObject::invokeMethod(clock, "timeout"));
    EXPECT_EQ(status->text(), scheduleStatusText(stored, next + 1h, model.services().calendar));
    // Guards the check above: if the expected text happened to equal the old one, a label that was
    // not refreshed would pass it too.
    EXPECT_NE(status->text(), before);
}

TEST_F(RunViews, ScheduleControlsKeepTheirLimitsAndStartOnSunday) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    AppModel& model = load();
    // Held in an optional so that it can be ended early. French is in force only while the tab is
    // built, which is when the day buttons get their names.
    std::optional<LocaleScope> french(std::in_place, QLocale(QLocale::French, QLocale::France)); // weeks start Monday
    ScheduleTab tab(model, entryOf(id), {1}, 6, 10, true);
    french.reset();
    // The tab counts Sunday as 1, while QLocale::dayName() counts Monday as 1 and Sunday as 7,
    // hence the two different numbers for one day. The button must be Sunday's even though the
    // French week starts on Monday.
    EXPECT_EQ(child<kit::PillButton>(tab, "day-1")->text(), QLocale(QLocale::French).dayName(7, QLocale::ShortFormat));
    auto* stepper = child<kit::Stepper>(tab, "limitStepper");
    // The tab was built with a limit of 10, the highest allowed, so this step must change nothing.
    stepper->stepUp();
    EXPECT_EQ(tab.limit(), 10);
    EXPECT_EQ(stepper->text(), QStringLiteral("Up to 10 recommendations per run"));
    // Twelve steps from 10 are three more than the nine needed to reach 1, so the last three press
    // against the lower bound.
    for (int step = 0; step < 12; ++step)
        stepper->stepDown();
    EXPECT_EQ(tab.limit(), 1);
}

TEST_F(RunViews, RunReportsListTheProductsRunsNewestFirst) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    const Uuid other = addProduct(*harness.store, "Pocket Ledger");
    // Stored oldest first, so a list that simply kept the order of insertion would fail the
    // newest-first checks below. Both runs go in before load(), which is when the model reads
    // them.
    ProductRun failed = harness.store->startRun(id, RunTrigger::manual, testNow - 3h);
    failed.status = RunStatus::failed;
    harness.store->updateRun(failed);
    ProductRun done = harness.store->startRun(id, RunTrigger::scheduled, testNow - 1h);
    done.status = RunStatus::succeeded;
    harness.store->updateRun(done);
    AppModel& model = load();

    ScheduleTab empty(model, entryOf(other));
    EXPECT_TRUE(empty.reports().empty());
    // Neither tab is shown, so isVisible() would be false for both captions. isHidden() reports
    // only whether the caption itself was hidden, which tells the two apart.
    EXPECT_TRUE(child<kit::MonoLabel>(empty, "runReportsCaption")->isHidden());
    ScheduleTab tab(model, entryOf(id));
    const auto reports = tab.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0]->detail(), QStringLiteral("Finished"));
    EXPECT_EQ(reports[0]->trigger(), QStringLiteral("Scheduled"));
    EXPECT_EQ(reports[0]->dotColour(), kit::Palette::positive());
    EXPECT_EQ(reports[1]->detail(), QStringLiteral("Didn't finish"));
    EXPECT_EQ(reports[1]->trigger(), QStringLiteral("Manual"));
    EXPECT_EQ(reports[1]->dotColour(), kit::Palette::danger());
    EXPECT_FALSE(child<kit::MonoLabel>(tab, "runReportsCaption")->isHidden());
}

// ---------------------------------------------------------------------------------------------------------

TEST(SourceLinks, ShowWebAddressesMarkOfficialOnesAndWarnWhenNoneIs) {
    // The last field says whether the source is official: yes, no, or unstated when it is nullopt.
    // The five samples vary it together with the title and the address, since the link text, the
    // mark and the warning depend on different ones.
    const FindingSource official{"Maker's blog", "https://maker.example/post", true};
    const FindingSource press{"", "HTTPS://news.example/a?b=1", false};
    const FindingSource unstated{"Forum", "http://forum.example/t", std::nullopt};
    const FindingSource mail{"Mail", "mailto:someone@example.com", false};
    const FindingSource noHost{"Odd", "https:///nohost", false};

    // An empty title falls back to the address's host, and an upper-case scheme still counts as a
    // web address. A title with tags is kept as it is. Both sources are stated as not official,
    // which is what brings up the warning.
    SourceLinks both({press, FindingSource{"<b>Rival</b>", "https://rival.example", false}}, QString());
    ASSERT_EQ(both.links().size(), 2);
    EXPECT_EQ(both.links()[0]->text(), QStringLiteral("news.example"));
    EXPECT_EQ(both.links()[1]->text(), QStringLiteral("<b>Rival</b>"));
    EXPECT_EQ(both.findChildren<QLabel*>(QStringLiteral("officialMark")).size(), 0);
    ASSERT_NE(both.note(), nullptr);
    EXPECT_EQ(both.note()->text(), QStringLiteral("Reported in news or blogs. Not confirmed by an official source."));

    SourceLinks mixed({official, press}, QString());
    EXPECT_EQ(mixed.findChildren<QLabel*>(QStringLiteral("officialMark")).size(), 1);
    EXPECT_EQ(mixed.note(), nullptr);
    SourceLinks unset({unstated, press}, QString());
    EXPECT_EQ(unset.note(), nullptr) << "an unstated source prevents the warning";

    // Addresses that are not web addresses show no link; the warning still counts them.
    SourceLinks unusable({mail, noHost}, QString());
    EXPECT_TRUE(unusable.links().isEmpty());
    EXPECT_NE(unusable.note(), nullptr);
    // With no sources, "none is official" would be true of an empty list, so this case needs its
    // own answer: no links and no warning.
    SourceLinks none({}, QString());
    EXPECT_TRUE(none.links().isEmpty());
    EXPECT_EQ(none.note(), nullptr);

    std::vector<QString> opened;
    // The opener is shared by the whole program and this one refers to a local vector, so it is
    // reset right after the click, before the vector goes away.
    kit::setWebOpener([&opened](const QString& address) { opened.push_back(address); });
    QTest::mouseClick(mixed.links()[1], Qt::LeftButton);
    kit::setWebOpener({});
    // The address is opened exactly as the source gave it, upper-case scheme included; only the
    // shown text is tidied.
    EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("HTTPS://news.example/a?b=1")}));
    EXPECT_EQ(mixed.links()[1]->toolTip(), QStringLiteral("HTTPS://news.example/a?b=1"));
}

TEST(SourceLinks, EachLinkIsNamedByItsTextWhereItLeadsAndWhatItBacks) {
    // A name has up to three parts: the link's text, the address without its scheme or a closing
    // slash and with the host in lower case, and "for" with the subject. An empty subject drops
    // the last part, and a blank text drops the first.
    const struct {
        const char* text;
        const char* address;
        const char* subject;
        const char* name;
    } cases[] = {
        {"Release notes", "https://apps.example.com/app/trail-atlas/", "Offline packs",
         "Release notes, apps.example.com/app/trail-atlas, for Offline packs"},
        {"Release notes", "HTTPS://News.Example/a?b=1", "", "Release notes, news.example/a?b=1"},
        // A link that shows its host or its address says it once.
        {"news.example", "https://news.example/post", "Rival", "news.example/post, for Rival"},
        {"  ", "https://news.example", "", "news.example"},
        {"https://news.example/post", "https://news.example/post", "", "https://news.example/post"},
        // Long addresses and subjects are cut; the text a link shows never is.
        {"Notes", "https://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "",
         "Notes, example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\u2026"},
        {"Notes", "https://example.com/n",
         "Every screen offers a clear way back to where the owner came from, and more",
         "Notes, example.com/n, for Every screen offers a clear way back to where the owner came\u2026"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.address);
        // linkName() takes a parsed address, so every address in the table must be one that
        // webURLOf() accepts; the assertion stops the test before an empty optional is
        // dereferenced.
        const std::optional<Url> address = webURLOf(each.address);
        ASSERT_TRUE(address);
        EXPECT_EQ(linkName(QString::fromUtf8(each.text), *address, QString::fromUtf8(each.subject)),
                  QString::fromUtf8(each.name));
    }

    // Two findings' lists, each with two links of one text: all four links have names of their own, each saying
    // the text it shows.
    QWidget screen;
    auto* column = new QVBoxLayout(&screen);
    // Both sources have the same title and no official flag, so only their addresses tell them
    // apart within a list, and only the subject tells the two lists apart.
    const std::vector<FindingSource> sources{{"Release notes", "https://example.com/notes", std::nullopt},
                                             {"Release notes", "https://example.com/notes/2", std::nullopt}};
    auto* first = new SourceLinks(sources, QStringLiteral("Finding 1"), &screen);
    auto* second = new SourceLinks(sources, QStringLiteral("Finding 2"), &screen);
    column->addWidget(first);
    column->addWidget(second);
    screen.show();
    EXPECT_TRUE(sharedNames(&screen, {QStringLiteral("sourceLink")}).isEmpty())
        << sharedNames(&screen, {QStringLiteral("sourceLink")}).join(u'\n').toStdString();
    EXPECT_TRUE(silentControls(&screen).isEmpty()) << silentControls(&screen).join(u'\n').toStdString();
    EXPECT_EQ(spokenName(second->links()[1]), QStringLiteral("Release notes, example.com/notes/2, for Finding 2"));
    // A finding renamed keeps its links (and the focus in one) and renames them.
    SourceLinkButton* focused = second->links()[1];
    second->setSources(sources, QStringLiteral("Finding 1"));
    // Compares the pointers, not the texts: the button must be the same object, since a rebuilt
    // one would drop the keyboard focus.
    ASSERT_EQ(second->links()[1], focused);
    EXPECT_EQ(spokenName(focused), QStringLiteral("Release notes, example.com/notes/2, for Finding 1"));
    // Both lists now speak for Finding 1, so the four links share two names between them. This
    // also shows that sharedNames() does find clashes, which gives the empty result above its
    // meaning.
    EXPECT_EQ(sharedNames(&screen, {QStringLiteral("sourceLink")}).size(), 2);
}

TEST_F(RunViews, ResearchTabListsTheProductsFindingsNewestFirst) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    const Uuid other = addProduct(*harness.store, "Pocket Ledger");
    Finding older = sampleFinding(id, "Older", testNow - 48h);
    Finding newer = sampleFinding(id, "<i>Newer</i>", testNow - 1h);
    newer.sources = {};
    // Inserted with the older one first, and with a still newer finding that belongs to the other
    // product. The tab has to sort by date and leave that one out.
    harness.store->insertFindings({older, newer, sampleFinding(other, "Elsewhere", testNow)});
    AppModel& model = load();

    ResearchTab empty(model, entryOf(other));
    ResearchTab tab(model, entryOf(id));
    EXPECT_FALSE(tab.showsEmptyState());
    const auto rows = tab.rows();
    ASSERT_EQ(rows.size(), 2u);
    auto* title = rows[0]->findChild<QLabel*>(QStringLiteral("findingTitle"));
    EXPECT_EQ(title->text(), QStringLiteral("<i>Newer</i>"));
    // Plain text is what makes the tags appear as characters; with Qt's automatic format the same
    // title would be shown in italics.
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_TRUE(requireChild<QWidget>(rows[0], QStringLiteral("sourceLinks"))->isHidden())
        << "no sources, no links, no warning";
    EXPECT_EQ(rows[1]->finding().title, "Older");
    EXPECT_EQ(requireChild<QLabel>(rows[1], QStringLiteral("findingDate"))->text(), QStringLiteral("Mar 2"));
    EXPECT_EQ(requireChild<Tag>(rows[1], QStringLiteral("findingKind"))->text(), QStringLiteral("Market change"));

    // A reload keeps the rows of the findings that stay.
    FindingRow* kept = tab.row(older.id);
    await(model.reload());
    EXPECT_EQ(tab.row(older.id), kept);
}

TEST_F(RunViews, ResearchTabReadsTheFindingsTheModelDoesNotHoldWhenItOpens) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    // Twelve more than the model keeps for one product, so part of the list can come only from a
    // separate read of the store.
    const int total = static_cast<int>(AppModel::findingsHeldPerProduct) + 12;
    std::vector<Finding> findings;
    for (int index = 0; index < total; ++index) {
        // Each finding is an hour newer than the one before. Index 0 is the oldest, total hours
        // back, and the last is one hour old, so no two dates tie and the order is fixed.
        findings.push_back(sampleFinding(id, "Finding " + std::to_string(index), testNow - std::chrono::hours(total - index)));
    }
    harness.store->insertFindings(findings);
    AppModel& model = load();
    ASSERT_EQ(model.findingsForProduct(id).size(), static_cast<std::size_t>(AppModel::findingsHeldPerProduct));
    // The count covers everything stored, not just what the model holds, so the tab can tell that
    // there is more to read.
    EXPECT_EQ(model.findingCount(id), total);

    ResearchTab tab(model, entryOf(id));
    // What the model holds at once, every finding once read.
    EXPECT_EQ(tab.rows().size(), static_cast<std::size_t>(AppModel::findingsHeldPerProduct));
    // The remaining findings arrive after the constructor has returned, so the rows grow from the
    // held number to the total while settle() waits.
    ASSERT_TRUE(settle([&] { return tab.rows().size() == static_cast<std::size_t>(total); }));
    auto rows = tab.rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(total));
    // The newest finding has the highest number, so the row at index shows total - 1 - index: the
    // first row is the last one inserted and the last row is "Finding 0".
    for (int index = 0; index < total; ++index) {
        EXPECT_EQ(rows[static_cast<std::size_t>(index)]->finding().title, "Finding " + std::to_string(total - 1 - index));
    }

    // A new finding comes first; the older ones stay listed.
    const Finding newest = sampleFinding(id, "Newest", testNow);
    harness.store->insertFindings({newest});
    await(model.reload());
    // The reloaded model again holds only its newest share, so the tab must join that with the
    // older findings instead of replacing the list. The count is then one more than before.
    ASSERT_TRUE(settle([&] { return tab.rows().size() == static_cast<std::size_t>(total + 1); }));
    rows = tab.rows();
    EXPECT_EQ(rows.front()->finding().id, newest.id);
    EXPECT_EQ(rows.back()->finding().title, "Finding 0");
}

TEST_F(RunViews, ResearchTabWithoutFindingsShowsTheEmptyState) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    AppModel& model = load();
    ResearchTab tab(model, entryOf(id));
    EXPECT_TRUE(tab.showsEmptyState());
    EXPECT_TRUE(tab.rows().empty());
}

TEST_F(RunViews, ResearchTabUpdatesAChangedFindingInPlace) {
    const Uuid id = addProduct(*harness.store, "Trailmark");
    Finding older = sampleFinding(id, "Older", testNow - 48h);
    Finding newer = sampleFinding(id, "Newer", testNow - 1h);
    harness.store->insertFindings({older, newer});
    AppModel& model = load();
    // The tab sits in a window of its own because the focus is checked through that window.
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* tab = new ResearchTab(model, entryOf(id), &window);
    column->addWidget(tab);
    window.show();
    const std::vector<FindingRow*> rows = tab->rows();
    ASSERT_EQ(rows.size(), 2u);
    auto* olderTitle = requireChild<QLabel>(tab->row(older.id), QStringLiteral("findingTitle"));
    auto* newerSummary = requireChild<QLabel>(tab->row(newer.id), QStringLiteral("findingSummary"));
    tab->row(newer.id)->setFocusPolicy(Qt::StrongFocus);
    tab->row(newer.id)->setFocus();
    // focusWidget() names the child that last took the focus within this window, whether or not
    // the window is active, so the check does not depend on window activation.
    ASSERT_EQ(window.focusWidget(), tab->row(newer.id));

    // The model learns a new summary of the newer finding.
    Finding changed = newer;
    changed.summary = "Rivals dropped their offline packs.";
    model.setFindings({changed, older});
    // Gives an update that was queued rather than made at once its turn before the rows are
    // compared.
    QCoreApplication::processEvents();
    // Equal pointers in equal order: a changed summary must neither replace a row nor move it.
    EXPECT_EQ(tab->rows(), rows);
    EXPECT_EQ(requireChild<QLabel>(tab->row(older.id), QStringLiteral("findingTitle")), olderTitle);
    // Read through the pointer taken before the change, so the new text must have been put into
    // the existing label.
    EXPECT_EQ(newerSummary->text(), QStringLiteral("Rivals dropped their offline packs."));
    EXPECT_EQ(olderTitle->text(), QStringLiteral("Older"));
    EXPECT_EQ(window.focusWidget(), tab->row(newer.id));
}

} // namespace
} // namespace bw::testsupport
