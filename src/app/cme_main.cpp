// solvanta-cme: the CME catalogue viewer as a program of its own. Sets the viewer's
// environment defaults, creates the Qt application with the process's arguments and one
// viewer, and ends with the event loop's exit code.
#include <QApplication>

#include "cme_viewer.h"
#include "startup.h"

int main(int argc, char** argv) {
    solvanta::set_cme_viewer_environment_defaults(solvanta::platform_id().rfind("linux", 0) == 0);
    QApplication app(argc, argv);
    solvanta::CMEViewer viewer;
    viewer.show();
    return app.exec();
}
