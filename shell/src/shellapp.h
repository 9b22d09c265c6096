#pragma once

// DeskMain's application object: an exception that escapes an event handler is logged and the
// event is dropped, so a failed operation leaves a trace instead of ending the program.

#include "shellglobal.h"

#include <QApplication>

#include <functional>

namespace qelv::shell {

class DESKSHELL_EXPORT ShellApplication : public QApplication
{
public:
    ShellApplication(int &argc, char **argv)
        : QApplication(argc, argv)
    {}
    bool notify(QObject *receiver, QEvent *event) override;
    // Runs one delivery; an exception out of it is logged and gives false.
    static bool deliverLogged(const std::function<bool()> &deliver);
};

// Qt's own texts (the standard file, folder and print dialogs, their buttons) in the program's
// language, Simplified Chinese, from Qt's translations folder. False when they are not there.
DESKSHELL_EXPORT bool installQtTranslations(QCoreApplication &app);

} // namespace qelv::shell
