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

} // namespace qelv::shell
