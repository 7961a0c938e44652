#include <gtest/gtest.h>

#include <QMenuBar>
#include <QStatusBar>

#include "gui_support.h"
#include "main_window.h"
#include "test_paths.h"

using namespace solvanta;
using namespace solvanta::test;

TEST(MainWindowStart, EmptyStateAndEnablingRules) {
    MainWindow w;
    EXPECT_EQ(w.windowTitle(), "Solvanta 1.7.4");
    EXPECT_FALSE(w.graph_group->isEnabled());
    EXPECT_TRUE(w.tb_open->isEnabled());
    EXPECT_TRUE(w.tb_download->isEnabled());
    for (QAction* a : {w.tb_export, w.tb_undo, w.tb_redo, w.tb_drift, w.tb_isolate, w.tb_max, w.tb_reset_sel,
                       w.tb_reset_all})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(w.save_action->isEnabled());
    EXPECT_TRUE(w.export_action->isEnabled());
    EXPECT_EQ(w.current_plot_type, "Raw");
    EXPECT_EQ(w.cmap_combo->currentText(), "Custom");
}

TEST(MainWindowOpen, OneFileIsDrawnWithItsTitle) {
    MainWindow w;
    ModalAnswerer answer;
    answer.choose_files({QString::fromStdString(data_file("callisto/BIR_20110607_062400_10.fit"))});
    w.tb_open->trigger();
    settle();
    ASSERT_TRUE(answer.messages().empty());
    EXPECT_EQ(w.filename, "BIR_20110607_062400_10.fit");
    EXPECT_EQ(w.current_plot_type, "Raw Data");
    ASSERT_NE(w.current_plot.title, nullptr);
    EXPECT_EQ(w.current_plot.title->text(), "BIR_20110607_062400_10.fit - Raw Data");
    EXPECT_TRUE(w.graph_group->isEnabled());
    EXPECT_TRUE(w.tb_export->isEnabled());
    EXPECT_TRUE(w.tb_reset_all->isEnabled());
    EXPECT_FALSE(w.tb_isolate->isEnabled());
}
