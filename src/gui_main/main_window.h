#pragma once
// MainWindow: the analysis window. Owns the spectrum under analysis and every
// interaction on it. GUI thread only.
#include <QMainWindow>

namespace solvanta {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace solvanta
