// The spectrum session the main window shows, its plain functions and the undo history
// of its snapshots; and the combine dialogs' rules, which live with the others.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "matrix_fixture.h"
#include "session/spectrum_session.h"
#include "spectrogram/combine.h"

using namespace solvanta;
using solvanta::test::make_matrix;

namespace {

// 3 channels x 4 samples of 8-bit data with a different background per channel.
Spectrogram small_spectrum(int base = 10) {
    // Each sample is base + 20 per row + (c*7)%5, so base 10 gives rows 10 12 14 11, 30 32 34 31
    // and 50 52 54 51, pushed row by row for the 3 by 4 matrix.
    std::vector<double> v;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) v.push_back(base + 20 * r + (c * 7) % 5);
    // Frequencies fall from 300 to 100 down the rows and times step by a quarter across the
    // columns; the largest sample is base + 44, so a base above 211 would pass 255, the top of
    // 8-bit data.
    return Spectrogram{make_matrix<std::uint8_t>(3, 4, v), make_axis({300, 200, 100}), make_axis({0, 0.25, 0.5, 0.75})};
}

// 43200.0 is passed where the load test reads back ut_start_sec, and 43200 s is 12:00:00, the time
// field of the file name.
SpectrumSession loaded(int base = 10) {
    return with_spectrum(SpectrumSession{}, small_spectrum(base), "S_20240101_120000_01.fit", 43200.0,
                         QDate(2024, 1, 1), "Raw Data");
}

// Keeps columns 0 to keep_cols-1 in every row, so full_mask(3, 4, 2) gives 1 1 0 0 in each of
// three rows.
Matrix full_mask(std::size_t rows, std::size_t cols, std::size_t keep_cols) {
    std::vector<double> v;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) v.push_back(c < keep_cols ? 1 : 0);
    return make_matrix<std::uint8_t>(rows, cols, v);
}

}  // namespace

// The session being replaced already holds a noise reduction, an isolation and changed display
// settings. The new samples must be taken as they are, everything computed from the old ones must
// be cleared, and the settings must survive.
TEST(SpectrumSession, ALoadTakesTheSpectrumDropsWhatWasDerivedAndKeepsTheSettings) {
    SpectrumSession s = loaded();
    s.use_db = true;
    s.current_cmap_name = "viridis";
    s.appearance.title_size = 20;
    // The noise step comes first because isolation refuses a session with nothing reduced.
    s = with_noise_reduction(s, compute_noise_step(s.raw_data, s.noise_basis, -5, 20));
    s = with_isolation(s, full_mask(3, 4, 2), nullptr);
    // Asserted so that the EXPECT_FALSE checks after the load prove a real drop and not a state
    // that never existed.
    ASSERT_TRUE(s.noise_reduced_data && s.noise_reduced_original && s.lasso_mask);

    const Spectrogram next = small_spectrum(50);
    const SpectrumSession t = with_spectrum(s, next, "T.fit", std::nullopt, std::nullopt, "Combined Data");
    // shares checks for the very buffer, so the load must not copy the samples.
    EXPECT_TRUE(t.raw_data.shares(next.data));
    EXPECT_EQ(t.filename, "T.fit");
    EXPECT_FALSE(t.ut_start_sec);
    EXPECT_FALSE(t.noise_reduced_data);
    EXPECT_FALSE(t.noise_reduced_original);
    EXPECT_FALSE(t.lasso_mask);
    EXPECT_FALSE(t.noise_reduced_recipe);
    EXPECT_EQ(t.current_plot_type, "Combined Data");
    // The basis belongs to the new samples.
    ASSERT_TRUE(t.noise_basis);
    // Compared with a basis computed straight from the new data, so a basis kept from the old
    // samples (base 10 instead of 50) would fail.
    EXPECT_EQ(t.noise_basis->means, noise_basis(next.data).means);
    EXPECT_TRUE(t.use_db);
    EXPECT_EQ(t.current_cmap_name, "viridis");
    EXPECT_EQ(t.appearance.title_size, 20);
    // The threshold set by the earlier noise step (-5) is kept, like the display settings.
    EXPECT_EQ(t.lower_threshold, -5);

    // Axes that do not fit the samples are refused, and nothing is taken.
    Spectrogram bad = small_spectrum();
    // Three times for four sample columns.
    bad.time = make_axis({0, 1, 2});
    EXPECT_THROW(with_spectrum(s, bad, "bad.fit", std::nullopt, std::nullopt, "Raw Data"), Error);
}

TEST(SpectrumSession, ANoiseStepCarriesItsThresholdsAndKeepsTheLassoMask) {
    SpectrumSession s = loaded();
    const NoiseStep step = compute_noise_step(s.raw_data, s.noise_basis, -3, 7);
    // The step's result must equal a reduction computed directly from the raw data with the same
    // thresholds.
    EXPECT_TRUE(same_samples(step.reduction.data, compute_noise_reduction(s.raw_data, -3, 7).data));
    // The recipe computes the same samples again.
    EXPECT_TRUE(same_samples(step.recipe(), step.reduction.data));

    // Reduce, then isolate the first two columns, so that there is a mask for the next noise step
    // to keep.
    s = with_isolation(with_noise_reduction(s, step), full_mask(3, 4, 2), nullptr);
    // Held so the mask can be checked by identity after the next noise step.
    const Matrix mask = s.lasso_mask;
    s = with_noise_reduction(s, compute_noise_step(s.raw_data, s.noise_basis, -8, 12));
    EXPECT_EQ(s.lower_threshold, -8);
    EXPECT_EQ(s.upper_threshold, 12);
    EXPECT_EQ(s.current_plot_type, "Noise Reduced");
    // A new reduction replaces the isolated result: the displayed data and the original are one
    // buffer again, while the mask itself stays.
    EXPECT_TRUE(s.noise_reduced_original.shares(s.noise_reduced_data));
    EXPECT_TRUE(s.lasso_mask.shares(mask));
    // noise_vmin takes the minimum of the reduction made with the new thresholds.
    EXPECT_EQ(*s.noise_vmin, compute_noise_reduction(s.raw_data, -8, 12).min);
}

TEST(SpectrumSession, IsolationCutsToTheMaskAndResetSelectionUndoesIt) {
    SpectrumSession s = loaded();
    s = with_noise_reduction(s, compute_noise_step(s.raw_data, s.noise_basis, -100, 100));
    const Matrix reduced = s.noise_reduced_data;
    const SpectrumSession isolated = with_isolation(s, full_mask(3, 4, 2), nullptr);
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 4; ++c) {
            // With full_mask(3, 4, 2), columns 0 and 1 keep the reduced samples and columns 2 and
            // 3 become 0 in every row.
            EXPECT_EQ(isolated.noise_reduced_data.at(r, c), c < 2 ? reduced.at(r, c) : 0.0) << r << "," << c;
        }
    }
    // The unmasked reduction is kept as the original, for a later reset.
    EXPECT_TRUE(isolated.noise_reduced_original.shares(reduced));
    // A mask of two rows does not fit the three channels.
    EXPECT_THROW(with_isolation(s, full_mask(2, 4, 2), nullptr), Error);
    EXPECT_THROW(with_isolation(loaded(), full_mask(3, 4, 2), nullptr), Error);  // nothing reduced yet

    // Resetting gives back the kept original buffer and drops the mask.
    const SpectrumSession reset = with_selection_reset(isolated);
    EXPECT_TRUE(reset.noise_reduced_data.shares(reduced));
    EXPECT_FALSE(reset.lasso_mask);
}

TEST(UndoSnapshot, HoldsNoDerivedArrayAliveAndGivesTheSameSamplesBack) {
    SpectrumSession s = loaded();
    s = with_noise_reduction(s, compute_noise_step(s.raw_data, s.noise_basis, -5, 20));
    const Matrix expected = compute_noise_reduction(s.raw_data, -5, 20).data;
    // A weak handle to the reduced buffer shows when no session holds it any more.
    std::weak_ptr<const void> reduced = s.noise_reduced_data.weak_buffer();
    s.appearance.title_override = "then";
    // The fourth value of the view is y_upper, read back at the end.
    const UndoSnapshot snap = capture_snapshot(s, PlotView{1, 2, 3, 4});
    // The snapshot keeps the raw buffer but not the reduced array.
    EXPECT_FALSE(snap.session.noise_reduced_data);
    EXPECT_TRUE(snap.session.raw_data.shares(s.raw_data));

    // While the window holds the array, the snapshot gives that very buffer back.
    SpectrumSession now = s;
    now.appearance.title_override = "now";
    // Restored onto the current session: the history fields come from the snapshot and the
    // appearance from now.
    SpectrumSession back = restore_snapshot(snap, now);
    EXPECT_TRUE(back.noise_reduced_data.shares(s.noise_reduced_data));
    EXPECT_TRUE(back.noise_reduced_original.shares(back.noise_reduced_data));
    // The appearance is not part of the history.
    EXPECT_EQ(back.appearance.title_override, "now");
    // The thresholds come back with the snapshot, which is what lets the reduction be redone
    // later.
    EXPECT_EQ(back.lower_threshold, -5);

    // Once nobody holds it, the same samples are computed again.
    s = SpectrumSession{};
    now = SpectrumSession{};
    back = SpectrumSession{};
    EXPECT_TRUE(reduced.expired());
    back = restore_snapshot(snap, now);
    // Recomputed from the raw data with -5 and 20, it must equal the reduction made at the start.
    EXPECT_TRUE(same_samples(back.noise_reduced_data, expected));
    EXPECT_TRUE(back.noise_reduced_original.shares(back.noise_reduced_data));
    ASSERT_TRUE(snap.view);
    EXPECT_EQ(snap.view->y_upper, 4);
}

TEST(UndoHistory, KeepsThirtyStepsAndAPushEmptiesRedo) {
    UndoHistory h;
    // An undo on an empty history returns nothing.
    EXPECT_FALSE(h.undo(capture_snapshot(SpectrumSession{}, std::nullopt)));
    EXPECT_TRUE(h.redo_stack().empty());  // nothing moved on an empty stack
    auto named = [](const QString& name) {
        SpectrumSession s;
        s.filename = name;
        return capture_snapshot(s, std::nullopt);
    };
    // 31 pushes against a limit of 30 drop the oldest push, "1".
    for (int i = 1; i <= 31; ++i) h.push(named(QString::number(i)));
    ASSERT_EQ(h.undo_stack().size(), 30u);
    EXPECT_EQ(h.undo_stack().front().session.filename, "2");  // the first push's went

    // Undo is given the current state, returns the top snapshot "31" and moves the given state
    // onto the redo stack.
    const auto back = h.undo(named("current"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->session.filename, "31");
    EXPECT_EQ(h.redo_stack().back().session.filename, "current");
    // 29 steps left to undo plus 1 to redo: an undo moves a step and adds none.
    EXPECT_EQ(h.undo_stack().size() + h.redo_stack().size(), 30u);
    // Redo keeps the given state ("31") for undo and returns the top of the redo stack.
    const auto forward = h.redo(named("31"));
    ASSERT_TRUE(forward);
    EXPECT_EQ(forward->session.filename, "current");
    h.undo(named("x"));
    // A fresh push after an undo clears the redo stack.
    h.push(named("new"));
    EXPECT_FALSE(h.can_redo());
}

// ---------------------------------------------------------------- the combine dialogs' rules

TEST(CombineDialogRules, FrequencyChoiceIsTwoFilesOfOneStation) {
    // Each case pairs a list of paths with the expected verdict; the folders may differ, and a
    // ".gz" ending is accepted.
    const struct {
        std::vector<std::string> paths;
        FrequencyDialogChoice expected;
    } cases[] = {
        {{"/d/BIR_20240305_120000_01.fit", "/e/BIR_20240305_120000_02.fit.gz"}, FrequencyDialogChoice::Accepted},
        {{"/d/BIR_20240305_120000_01.fit"}, FrequencyDialogChoice::NotTwoFiles},
        {{"a", "b", "c"}, FrequencyDialogChoice::NotTwoFiles},
        {{"/d/BIR_1.fit", "/d/GLASGOW_1.fit"}, FrequencyDialogChoice::DifferentStations},
        {{"/d/BIR_20240305_120000_01.fit", "/d/BIR_20240306_120000_02.fit"}, FrequencyDialogChoice::DifferentDates},
        // Only the text before the first "_" counts as the station, the next field as the date.
        {{"/d/A_x_1.fit", "/d/A_x_2.fit"}, FrequencyDialogChoice::Accepted},
    };
    // Each failure names the first path of its case.
    for (const auto& c : cases) EXPECT_EQ(check_frequency_dialog_choice(c.paths), c.expected) << c.paths.front();
}

TEST(CombineDialogRules, TimeChoiceIsOrderedByStartWithinTheGap) {
    const std::vector<std::string> ok = {"/d/S_20240101_121500_01.fit", "/d/S_20240101_120000_01.fit",
                                         "/d/S_20240101_123000_01.fit"};
    // Start times 12:15, 12:00 and 12:30 give the index order 1, 0, 2.
    EXPECT_EQ(order_time_dialog_choice(ok), (std::vector<std::size_t>{1, 0, 2}));
    // Each case gives its paths, a gap and the exact error text. With the default gap, both 799 s
    // (12:13:19 less 12:00:00) and 3600 s are refused, while a gap of 3000 to 4000 s admits the
    // 3600 s case.
    const struct {
        const char* what;
        std::vector<std::string> paths;
        StartGap gap;
        const char* message;  // empty: accepted
    } cases[] = {
        {"another date", {"/d/S_20240101_120000_01.fit", "/d/S_20240102_121500_01.fit"}, {}, "Different station or date"},
        {"another station", {"/d/S_20240101_120000_01.fit", "/d/T_20240101_121500_01.fit"}, {}, "Different station or date"},
        {"an hour apart", {"/d/S_20240101_120000_01.fit", "/d/S_20240101_130000_01.fit"}, {},
         "File /d/S_20240101_130000_01.fit is not consecutive"},
        {"an hour apart, allowed", {"/d/S_20240101_120000_01.fit", "/d/S_20240101_130000_01.fit"}, {3000, 4000}, ""},
        {"799 s", {"/d/S_20240101_120000_01.fit", "/d/S_20240101_121319_01.fit"}, {}, 
         "File /d/S_20240101_121319_01.fit is not consecutive"},
        {"no time field", {"/d/S_20240101.fit", "/d/S_20240101_121500_01.fit"}, {},
         "S_20240101.fit: not a name of the form STATION_YYYYMMDD_HHMMSS_ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty message marks a case that must be accepted.
        if (*c.message == '\0') {
            EXPECT_NO_THROW(order_time_dialog_choice(c.paths, c.gap));
            continue;
        }
        // The error text is compared whole, and a call that returns without throwing counts as a
        // failure.
        try {
            order_time_dialog_choice(c.paths, c.gap);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}
