#pragma once

// TXPMenu: the main window's menu painter. While it is active the gradient menu controller
// draws the window's menu bars and menus; switched off, they draw themselves again.

#include "shellglobal.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace qelv::framewell {
class TVornMenuController;
}

namespace qelv::shell {

class DESKSHELL_EXPORT TXPMenu : public QObject
{
    Q_OBJECT
public:
    // A painter for the menus of form, switched off.
    explicit TXPMenu(QWidget *form);
    ~TXPMenu() override;

    bool Active() const { return !m_controller.isNull(); }
    // On: a controller over the menus the form holds now. Off: the controller goes.
    void SetActive(bool active);
    // Takes in the menus the form got since the painter was switched on.
    void Refresh();

private:
    QPointer<QWidget> m_form;
    QPointer<framewell::TVornMenuController> m_controller;
};

} // namespace qelv::shell
