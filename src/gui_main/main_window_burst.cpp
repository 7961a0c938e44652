// MainWindow: burst isolation, drift-rate estimation and the maximum-intensity road.
#include "main_window.h"

namespace solvanta {

void MainWindow::activate_drift_tool() { _not_available(QStringLiteral("Estimate Drift Rate")); }
void MainWindow::activate_lasso() { _not_available(QStringLiteral("Isolate Burst")); }
void MainWindow::reset_selection() { _not_available(QStringLiteral("Reset Selection")); }
void MainWindow::plot_max_intensities() { _not_available(QStringLiteral("Plot Maximum Intensities")); }

}  // namespace solvanta
