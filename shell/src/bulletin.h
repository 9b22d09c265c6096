#pragma once

// Tfrm_bulletin: the frameless, stay-on-top window the bulletin module draws into. It floats over
// the main window or lies over its client panel; a close only hides it.

#include "shellglobal.h"

#include <QPointer>
#include <QWidget>

#include <string>

class QTabWidget;
class QToolButton;

namespace qelv::shell {

class DESKSHELL_EXPORT Tfrm_bulletin : public QWidget
{
    Q_OBJECT
public:
    enum State { Normal = 1, Floating = 2, Maximized = 3 };
    static constexpr int kFloatWidth = 645;
    static constexpr int kFloatHeight = 463;

    explicit Tfrm_bulletin(QWidget *mainWindow, QWidget *clientPanel);

    State state() const { return m_state; }
    QWidget *page() const;

    // The module's exports; the message text goes back to the caller, which does not show it.
    bool fetch(std::string &message);  // ReceiveNewBulletin
    bool import(std::string &message); // ImportBulletinMeaage
    // PopupBulletin with RecNew=1, then shown; false, and nothing shown, when the shell's record
    // has no bulletin module with that export.
    bool popup();
    // Start-up rule: after the default entry, with the main window's first-start flag.
    void startupPopupRule(bool firstStart);

    void maximizeOverClient(); // only from floating
    void replace();            // only while maximized
    void restoreFloating();
    void hideWindow(); // the close button

    void ApplySkin();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State s);

    QPointer<QWidget> m_main;
    QPointer<QWidget> m_client;
    State m_state = Normal;
    QTabWidget *tab_bulletin;
    QToolButton *sp_bulletinForm;
    QToolButton *sp_bulletinMax;
    QToolButton *sp_bulletinClose;
    QWidget *pnl_resize;
    QWidget *Shape5; // the line left of the buttons
    QWidget *Shape1; // the line under them
};

} // namespace qelv::shell
