// solvanta-goes: the GOES X-ray flux plotter on its own. One window at its initial
// size; the process ends with the event loop's exit code (the download cache of the run
// is removed on the way out).
#include <QApplication>

#include "goes_xrs_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    solvanta::goes::GoesXrsWindow window;
    window.show();
    return app.exec();
}
