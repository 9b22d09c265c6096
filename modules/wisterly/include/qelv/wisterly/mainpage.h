#pragma once

// The withholding main page docked in the shell's view: the current period (tlDQ) and the past
// months (tlWY) of the agent's declarations, the taxpayer button and the report menu (function
// codes), and the buttons that start or cancel a correction or a self-check. Its logic is the
// page model; the widget shows the model's rows and hands it the clicks.

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <QList>

class QAbstractButton;
class QLabel;
class QMenu;
class QScrollArea;
class QTreeWidget;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::wisterly {

// The class name the page's receiver registers under on the message bus ("Tfrm_MainFrame" is
// the shell's main window).
inline constexpr const char *kMainPageBusClass = "Tfrm_MainPage";

class QELV_WISTERLY_EXPORT Tfrm_MainFrame : public hostedforms::Tfrm_Custom
{
    Q_OBJECT
public:
    // The page with empty lists: RefreshPage reads them.
    explicit Tfrm_MainFrame(PageServices services = PageServices::standard(),
                            QWidget *parent = nullptr);
    ~Tfrm_MainFrame() override;

    MainPageModel &model() { return m_model; }

    // Page colours, then both lists for the current agent and accounting month, read as a long
    // step off the window's thread where the services run steps so (MainPageModel::RefreshLists).
    void RefreshPage();
    void ApplySkin() override;
    // Places the controls of pnlMain for its current size.
    void FormResize();

    // Handlers.
    void FuncButtonClick(QObject *sender);
    // Previews (and from there prints) the monthly withholding report of the latest month
    // with wages, from the sub-application's Report folder.
    void PrintMonthReport();
    void sbtnTxbbClick();
    void sbtnAddWSBClick();

    QScrollArea *ScrollBox = nullptr;
    QWidget *pnlBLData = nullptr; // the back-entry page's panel
    QWidget *pnlMain = nullptr;
    QWidget *pnlTop = nullptr;
    QLabel *imgDivider = nullptr;
    QWidget *pnlBottom = nullptr;
    QLabel *imgTitleDQ = nullptr;
    QLabel *lblTitleDQ = nullptr;
    QTreeWidget *tlDQ = nullptr;
    QLabel *imgLC = nullptr;
    // The steps of the month on the picture imgLC (维护纳税人信息 … 税款缴纳): each runs its
    // function as the tree's entry does; 填写申报报表 pops up the report menu.
    QList<QAbstractButton *> flowSteps;
    QWidget *pnlBtntop = nullptr;
    veltra::TModalSpeedButton *sbtnNsrxx = nullptr;
    veltra::TModalSpeedButton *sbtnTxbb = nullptr;
    QLabel *imgTitleWY = nullptr;
    QLabel *lblTitleWY = nullptr;
    QWidget *pnlBtnBottom = nullptr;
    veltra::TModalSpeedButton *sbtnQDXZ = nullptr;
    veltra::TModalSpeedButton *sbtnQDZC = nullptr;
    veltra::TModalSpeedButton *sbtnAddWSB = nullptr;
    veltra::TModalSpeedButton *sbtnCX = nullptr;
    // Why the ticked past month offers none of the buttons, left of them.
    QLabel *lblBlocked = nullptr;
    QTreeWidget *tlWY = nullptr;
    QMenu *PopupMenu1 = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void build();
    void render();
    void setListColours();
    // Widens the lists' columns to their headings and figures and each list to its columns,
    // then places the controls again.
    void fitLists();
    // The amounts of the past months in sight, read as they come into it; the model reads as
    // many at a fill as the list's height holds.
    void showPastAmounts();

    MainPageModel m_model;
    bool m_rendering = false;
};

} // namespace qelv::wisterly
