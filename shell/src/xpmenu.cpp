/*
 * Turns the menu painter on and off by creating or deleting a TVornMenuController over the form.
 * The QPointer follows the controller's lifetime, so Active reflects it and the destructor deletes
 * any that is still alive.
 */
#include "xpmenu.h"

#include "qelv/framewell/vornmenucontroller.h"

#include <QWidget>

namespace qelv::shell {

TXPMenu::TXPMenu(QWidget *form)
    : QObject(form)
    , m_form(form)
{
    setObjectName(QStringLiteral("XPMenu"));
}

TXPMenu::~TXPMenu()
{
    delete m_controller.data();
}

void TXPMenu::SetActive(bool active)
{
    if (active == Active())
        return;
    if (active) {
        // If the form is gone, switching on does nothing and Active stays false.
        if (m_form)
            m_controller = new framewell::TVornMenuController(m_form);
    } else {
        delete m_controller.data();
    }
}

void TXPMenu::Refresh()
{
    if (m_controller)
        m_controller->Loaded();
}

} // namespace qelv::shell
