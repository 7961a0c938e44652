// Solvanta's entry: platform adjustments, the Qt application and one maximised
// analysis window, which opens the files named on the command line; the process ends
// with the event loop's exit code.
#include <QApplication>

#include "main_window.h"
#include "startup.h"

int main(int argc, char** argv) {
    const std::string platform = solvanta::platform_id();
    solvanta::adjust_environment(platform);
    if (platform.rfind("linux", 0) == 0) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
    }
    if (platform != "win32") solvanta::install_fatal_error_report();

    QApplication app(argc, argv);
    solvanta::MainWindow window;
    window.showMaximized();
    // Files named after the program (the desktop entry passes the chosen ones); Qt has
    // taken its own options out of the arguments already.
    window.open_files_at_start(QCoreApplication::arguments());
    return app.exec();
}
