#pragma once

// The dialog that adds a month never declared with this system to the main page's past-months
// list, so that a self-check can be started for it. It changes nothing in the database; the row
// lives until the list is next filled.

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <QStringList>

#include <string>

namespace qelv::veltra {
class TVeltraComboBox;
class TModalSpeedButton;
} // namespace qelv::veltra

namespace qelv::wisterly {

class MainPageModel;

class QELV_WISTERLY_EXPORT Tfrm_AddWSB : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    // page: the main page whose past-months list the dialog reads and extends.
    explicit Tfrm_AddWSB(MainPageModel &page, QWidget *parent = nullptr);

    // The latest month offered: the month before the accounting month, "yyyymm".
    static std::string LatestMonth(const std::string &accountingYM);
    // The years offered (newest first) and the months of a year ("01" to the latest month in
    // the latest month's year, "01" to "12" otherwise).
    static QStringList Years(const std::string &latest);
    static QStringList Months(const std::string &latest, const QString &year);

    void cboYearSelect();
    void sBtnConfirmClick();
    void sBtnCloseClick();

    veltra::TVeltraComboBox *cboYear = nullptr;
    veltra::TVeltraComboBox *cboMonth = nullptr;
    veltra::TModalSpeedButton *sBtnConfirm = nullptr;

private:
    MainPageModel &m_page;
    std::string m_latest;
};

} // namespace qelv::wisterly
