/*
 * A dialog for choosing a past month to add to the self-check list. LatestMonth takes the month
 * before the accounting month. Years offers that month's year and the two before it. Months lists
 * 01 to 12, but only up to the latest month in its own year. On confirmation the month text is
 * checked against the page model's list, the operator may be asked to confirm, and the month is
 * then appended through the model.
 */
#include "qelv/wisterly/addwsb.h"

#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/wisterly/mainpagemodel.h"

#include <QFrame>
#include <QLabel>

#include <algorithm>
#include <cstdio>

namespace qelv::wisterly {

namespace {

QString twoDigits(int n)
{
    // Zero-pads to two digits: 4 gives "04" and 12 gives "12".
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

std::string Tfrm_AddWSB::LatestMonth(const std::string &accountingYM)
{
    // Expects "yyyymm" and reads the year from characters 0-3 and the month from characters 4-5;
    // std::stoi throws when either part is not a number.
    const int year = std::stoi(accountingYM.substr(0, 4));
    const int month = std::stoi(accountingYM.substr(4, 2));
    char out[32];
    // January (or a month below 1) gives December of the previous year, so "202401" gives "202312"
    // and "202405" gives "202404".
    if (month <= 1)
        std::snprintf(out, sizeof out, "%04d12", year - 1);
    else
        std::snprintf(out, sizeof out, "%04d%02d", year, month - 1);
    return out;
}

QStringList Tfrm_AddWSB::Years(const std::string &latest)
{
    const int year = std::stoi(latest.substr(0, 4));
    // Latest year first, so "202312" gives 2023, 2022, 2021, and index 0 is the latest year.
    return {QString::number(year), QString::number(year - 1), QString::number(year - 2)};
}

QStringList Tfrm_AddWSB::Months(const std::string &latest, const QString &year)
{
    // Only the latest month's own year is cut short. For latest "202404", year "2024" lists 01-04
    // and "2023" lists 01-12.
    const int last = year.toStdString() == latest.substr(0, 4) ? std::stoi(latest.substr(4, 2))
                                                               : 12;
    QStringList months;
    for (int m = 1; m <= last; ++m)
        months << twoDigits(m);
    return months;
}

Tfrm_AddWSB::Tfrm_AddWSB(MainPageModel &page, QWidget *parent)
    : Tfrm_CustomDlg(parent)
    , m_page(page)
{
    setObjectName(QStringLiteral("frm_AddWSB"));
    setWindowTitle(QStringLiteral("选择月份"));
    setFixedSize(262, 150);
    pnlTop->setGeometry(0, 0, width(), 0);
    pnlTop->hide();
    Bevel1->setGeometry(8, 102, width() - 16, 2);

    cboYear = new veltra::TVeltraComboBox(this);
    cboYear->setObjectName(QStringLiteral("cboYear"));
    cboYear->setGeometry(50, 45, 60, 20);
    auto *lblYear = new QLabel(QStringLiteral("年"), this);
    lblYear->setGeometry(114, 47, 16, 16);
    cboMonth = new veltra::TVeltraComboBox(this);
    cboMonth->setObjectName(QStringLiteral("cboMonth"));
    cboMonth->setGeometry(136, 45, 40, 20);
    auto *lblMonth = new QLabel(QStringLiteral("月"), this);
    lblMonth->setGeometry(180, 47, 16, 16);

    sBtnConfirm = new veltra::TModalSpeedButton(this);
    sBtnConfirm->setObjectName(QStringLiteral("sBtnConfirm"));
    sBtnConfirm->SetCaption(QStringLiteral("确定"));
    sBtnConfirm->setGeometry(width() - 2 * 67 - 20, 114, 67, 22);
    sBtnClose->SetCaption(QStringLiteral("取消"));
    sBtnClose->setGeometry(width() - 67 - 12, 114, 67, 22);

    // m_latest is kept so that cboYearSelect can rebuild the months for whichever year is chosen
    // later.
    m_latest = LatestMonth(paramstore::gsAccountantYM.get());
    cboYear->addItems(Years(m_latest));
    // The months are filled for item 0, the latest year, which matches the year selected on the
    // next line.
    cboMonth->addItems(Months(m_latest, cboYear->itemText(0)));
    cboYear->setCurrentIndex(0);
    cboMonth->setCurrentIndex(0);

    connect(cboYear, qOverload<int>(&QComboBox::activated), this,
            [this] { guarded("cboYearSelect", [this] { cboYearSelect(); }); });
    connect(sBtnConfirm, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("sBtnConfirmClick", [this] { sBtnConfirmClick(); }); });
    connect(sBtnClose, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("sBtnCloseClick", [this] { sBtnCloseClick(); }); });
    ApplySkin();
    HookInputMethod();
    // The designed 40 pixels, widened in the skin's font so that the widest month shows whole
    // beside the drop-down button.
    const int textWidth = cboMonth->fontMetrics().horizontalAdvance(QStringLiteral("12"));
    cboMonth->resize(std::max(40, textWidth + veltra::GetSystemMetrics(veltra::SysMetric::CXHTHUMB) + 18),
                     cboMonth->height());
    // The month label follows the combo box's right edge, which may have moved after the widening
    // above.
    lblMonth->move(cboMonth->geometry().right() + 5, lblMonth->y());
}

void Tfrm_AddWSB::cboYearSelect()
{
    // Every year change rebuilds the month list and selects 01, so no month beyond the latest can
    // stay selected.
    cboMonth->clear();
    cboMonth->addItems(Months(m_latest, cboYear->currentText()));
    cboMonth->setCurrentIndex(0);
}

void Tfrm_AddWSB::sBtnConfirmClick()
{
    const std::string y = cboYear->currentText().toStdString();
    const std::string m = cboMonth->currentText().toStdString();
    // The text is in the list's own form, e.g. "2023年12月", and is used both for the duplicate
    // check and for the messages.
    const std::string text = y + "年" + m + "月";
    const auto &services = m_page.services();
    // A duplicate only shows the message and leaves the dialog open, so the operator can pick
    // another month.
    if (m_page.hasPastMonthText(text)) {
        services.info(text + "记录已经在列表中，不需要增加！");
        return;
    }
    // From here on the dialog closes, whatever happens.
    struct Closer
    {
        Tfrm_AddWSB *self;
        // accept() runs on every later return, including a declined confirmation, and also when a
        // later call throws.
        ~Closer() { self->accept(); }
    } closer{this};
    // The warning is asked only while the back-entry is not completed; declining closes the dialog
    // without adding the month.
    if (!m_page.backEntryCompleted() &&
        !services.confirm("注意： 对以前月份未采用本软件申报的自查业务，需在补录业务完成后进行。\r\n"
                          "并且补录数据需为该月实际申报数据，而非自查调整后的数据，否则将导致数据"
                          "错误。"))
        return;
    // The model receives "yyyymm", e.g. "2023" + "12" gives "202312".
    m_page.appendSelfCheckMonth(y + m);
    services.info(text + "记录已经加入列表中，请选择该记录点击启动自查按钮！");
}

void Tfrm_AddWSB::sBtnCloseClick()
{
    reject();
}

} // namespace qelv::wisterly
