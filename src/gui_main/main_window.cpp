#include "main_window.h"

namespace solvanta {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Solvanta 1.7.4");
    setMinimumSize(1000, 700);
}

}  // namespace solvanta
