#pragma once

// The back-entry page, docked in the main page's back-entry panel in place of its own panel:
// the months of the back-entry range with their payers, income, tax and status, the buttons and
// menus that run the business functions for the months, the move of the audited months into
// withholding and the way back to the main page. Its logic is the page model; the widget shows
// the model's rows and hands it the clicks. On the message bus it is "Tfrm_Blgj".

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/wisterly/blgjmodel.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <QPointer>

#include <cstdint>

class QMenu;
class QAction;
class QTreeWidget;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::wisterly {

class Tfrm_MainFrame;

// The strip under the month list with its footers, one per column, aligned with the list's
// columns.
class QELV_WISTERLY_EXPORT TFooterBar : public QWidget
{
    Q_OBJECT
public:
    explicit TFooterBar(QTreeWidget *list, QWidget *parent = nullptr);
    void setText(int column, const QString &text);
    QString text(int column) const;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QTreeWidget *m_list;
    QStringList m_texts;
};

class QELV_WISTERLY_EXPORT Tfrm_Blgj : public hostedforms::Tfrm_Custom
{
    Q_OBJECT
public:
    // mainPage: the page it is docked in (its panels and lists come back on exit).
    Tfrm_Blgj(Tfrm_MainFrame *mainPage, PageServices services, QWidget *parent = nullptr);
    ~Tfrm_Blgj() override;

    BackEntryPageModel &model() { return m_model; }

    // Places the list and the button column for the width of pnlMainBL.
    void FormResize();

    // Handlers.
    void tlMainClick(int row);
    void FuncButtonClick(QObject *sender);
    void sbtnTxbbClick();
    void sBtnSendClick();
    void sBtnFeedBackClick();
    void sBtnBuildDataClick();
    void sBtnNetDeclareClick();
    void sBtnMediumDeclareClick();
    void sBtnNetFeedBackClick();
    void sBtnMediumFeedbackClick();
    void sBtnChangeSysClick();
    void sBtnExitClick();

    QWidget *pnlMainBL = nullptr;
    QTreeWidget *tlMain = nullptr;
    TFooterBar *tlFooter = nullptr;
    QWidget *pnlButton = nullptr;
    veltra::TModalSpeedButton *sbtnNsrxx = nullptr;
    veltra::TModalSpeedButton *sbtnTxbb = nullptr;
    veltra::TModalSpeedButton *sBtnBuildData = nullptr;
    veltra::TModalSpeedButton *sBtnSend = nullptr;
    veltra::TModalSpeedButton *sBtnFeedBack = nullptr;
    veltra::TModalSpeedButton *sBtnChangeSys = nullptr;
    veltra::TModalSpeedButton *sBtnExit = nullptr;
    QMenu *PopupMenu1 = nullptr; // reports
    QMenu *PopupMenu2 = nullptr; // send
    QMenu *PopupMenu3 = nullptr; // feedback
    QAction *sBtnNetDeclare = nullptr;
    QAction *sBtnMediumDeclare = nullptr;
    QAction *sBtnNetFeedBack = nullptr;
    QAction *sBtnMediumFeedback = nullptr;

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void build();
    void render();
    void popUnder(QMenu *menu, QWidget *button);

    QPointer<Tfrm_MainFrame> m_mainPage;
    BackEntryPageModel m_model;
    bool m_rendering = false;
};

// The open back-entry page; null when none is.
QELV_WISTERLY_EXPORT Tfrm_Blgj *BlgjPage();

// ShowBlgj's work on a main page: enters back-entry (the main page's services ask and tell;
// the range dialog the first time), then closes the shell's other tabs and shows the page in
// place of the main page's panel, made when none is open. A refusal's text is shown when there
// is one; a range dialog cancelled, or a tab whose unsaved rows the operator keeps, leaves
// every tab and the main page as they were.
QELV_WISTERLY_EXPORT void ShowBlgjOn(Tfrm_MainFrame &mainPage);

} // namespace qelv::wisterly

extern "C" {
// The back-entry exports; their arguments are not used. ShowBlgj works on the module's main
// page; the refresh exports do nothing while the page is not open.
QELV_WISTERLY_EXPORT void ShowBlgj(std::int32_t, std::int32_t, std::int32_t);
QELV_WISTERLY_EXPORT void RefreshNsrs(std::int32_t, std::int32_t, std::int32_t);
QELV_WISTERLY_EXPORT void RefreshMxData(std::int32_t, std::int32_t, std::int32_t);
QELV_WISTERLY_EXPORT void RefreshDeclareFeedback(std::int32_t, std::int32_t, std::int32_t);
}
