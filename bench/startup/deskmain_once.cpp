// DeskMain's start-up as the program runs it, ending as soon as the main window is shown:
//   bench_startup_deskmain <application folder> <runtime folder> <parameter string>
// The company dialog is accepted (first company) as soon as it shows.
#include "mainframe.h"
#include "startup.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <iostream>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::cerr << "usage: bench_startup_deskmain <app folder> <runtime folder> <parameter string>\n";
        return 2;
    }
    QApplication app(argc, argv);
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [] {
        if (auto *dlg = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dlg->accept();
    });
    accept.start(1);
    qelv::shell::StartOptions options{argv[1], {argv[3]}, QString::fromLocal8Bit(argv[2]), argv[2]};
    qelv::shell::StartUp startUp(options);
    bool ok = startUp.RunStartUp() && startUp.mainFrame() && startUp.mainFrame()->isVisible();
    if (!ok)
        std::cerr << "start-up stopped at " << startUp.failedStep() << ": "
                  << startUp.failedMessage() << "\n";
    else
        startUp.mainFrame()->stopLoadDefault();
    startUp.CleanUpContainer();
    return ok ? 0 : 1;
}
