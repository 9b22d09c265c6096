/*
 * Dialog that sets the back-entry month range. The end month is the month before the enterprise's
 * first declared month and cannot be edited; only the start month is chosen, and it is proposed as
 * January of the end's year. Execute shows the dialog modally and reads the outcome from a
 * file-wide cancelled flag. The construction and cancel paths set that flag to true, and only a
 * saved range clears it. Confirming stores the range in the parameter store's globals and then
 * saves it for the enterprise.
 */
#include "qelv/wisterly/setblyf.h"

#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/wisterly/initblgj.h"
#include "qelv/wisterly/zcxz.h"

#include <QDate>
#include <QLabel>
#include <QPointer>

namespace qelv::wisterly {

namespace ps = qelv::paramstore;

namespace {

// The dialog Execute reuses while it exists; the guarded pointer reads null once the dialog is
// destroyed.
QPointer<Tfrm_SetBlyf> g_instance;
// Reset to true on every construction, so only a range that SaveBackEntryRange accepted leaves it
// false.
bool g_cancelled = true;

} // namespace

Tfrm_SetBlyf::Tfrm_SetBlyf(PageServices services, QWidget *parent)
    : Tfrm_CustomDlg(parent, "Tfrm_SetBlyf")
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("frm_SetBlyf"));
    setWindowTitle(QStringLiteral("设置补录起止月份"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(262, 150);
    // The inherited top panel takes no height and stays hidden, so the fields start at the
    // dialog's top.
    pnlTop->setGeometry(0, 0, width(), 0);
    pnlTop->hide();
    Bevel1->setGeometry(8, 102, width() - 16, 2);

    lbBLQSYF = new QLabel(QStringLiteral("补录起始月份："), this);
    lbBLQSYF->setObjectName(QStringLiteral("lbBLQSYF"));
    lbBLQSYF->setGeometry(24, 28, 96, 20);
    dtpBLQSYF = new veltra::TVeltraDTPicker(this);
    dtpBLQSYF->setObjectName(QStringLiteral("dtpBLQSYF"));
    dtpBLQSYF->setGeometry(120, 26, 116, 22);
    dtpBLQSYF->setDisplayFormat(QStringLiteral("yyyy年MM月"));
    lbBLZZYF = new QLabel(QStringLiteral("补录终止月份："), this);
    lbBLZZYF->setObjectName(QStringLiteral("lbBLZZYF"));
    lbBLZZYF->setGeometry(24, 64, 96, 20);
    edtBLZZYF = new veltra::TVeltaEdit(this);
    edtBLZZYF->setObjectName(QStringLiteral("edtBLZZYF"));
    edtBLZZYF->setGeometry(120, 62, 116, 22);
    // The end month is derived from the first declared month, never typed.
    edtBLZZYF->setEnabled(false);

    // The inherited button confirms; the cancel button sits left of it.
    sBtnClose->SetCaption(QStringLiteral("确定"));
    sBtnClose->setGeometry(width() - 2 * 67 - 20, 114, 67, 22);
    sBtnCance = new veltra::TModalSpeedButton(this);
    sBtnCance->setObjectName(QStringLiteral("sBtnCance"));
    sBtnCance->SetCaption(QStringLiteral("取消"));
    sBtnCance->setGeometry(width() - 67 - 12, 114, 67, 22);
    connect(sBtnClose, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("Tfrm_SetBlyf::sBtnCloseClick", [this] { sBtnCloseClick(); }); });
    connect(sBtnCance, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("Tfrm_SetBlyf::sBtnCanceClick", [this] { sBtnCanceClick(); }); });

    // The end is the month before the first declared month; the start proposed is January of
    // its year.
    g_cancelled = true;
    const std::string first = GetFirstSbyf(ps::gsCurrentEnterpriseId.get());
    ps::gsFirstSBYF = first;
    // No first declared month leaves the end text empty, and startOfYear then proposes today.
    const std::string end = first.empty() ? std::string() : PrevMonth(first);
    if (!end.empty())
        edtBLZZYF->setText(QString::fromStdString(YmToText(end)));
    startOfYear(end);
    ApplySkin();
    HookInputMethod();
}

Tfrm_SetBlyf::~Tfrm_SetBlyf() = default;

// For "202403" this parses "2024-01-01", so the picker shows January 2024. For an empty string
// "-01-01" is invalid, so the picker shows the current date.
void Tfrm_SetBlyf::startOfYear(const std::string &ym)
{
    const QDate date = QDate::fromString(QString::fromStdString(ym.substr(0, 4)) + "-01-01",
                                         Qt::ISODate);
    dtpBLQSYF->setDate(date.isValid() ? date : QDate::currentDate());
}

// Returns true only when the last confirm saved the range. Closing any other way leaves the flag
// true.
bool Tfrm_SetBlyf::Execute(const PageServices &services, QWidget *parent)
{
    if (!g_instance)
        g_instance = new Tfrm_SetBlyf(services, parent);
    g_instance->exec(); // frees itself when it closes
    return !g_cancelled;
}

Tfrm_SetBlyf *Tfrm_SetBlyf::Instance()
{
    return g_instance.data();
}

bool Tfrm_SetBlyf::Cancelled()
{
    return g_cancelled;
}

void Tfrm_SetBlyf::sBtnCloseClick()
{
    if (!m_services.confirm("确定保存补录起止月份吗？"))
        return;
    const std::string start = dtpBLQSYF->date().toString(QStringLiteral("yyyyMM")).toStdString();
    const std::string end = TextToYm(edtBLZZYF->text().toStdString());
    // Both are yyyyMM strings, so comparing them as text follows month order: start "202405"
    // against end "202312" is refused.
    if (start > end) {
        m_services.info("补录起始月份不能超过补录终止月份！");
        // After a refusal the proposed start goes back to January of the end's year.
        startOfYear(end);
        return;
    }
    // The globals take the range before the save, so they hold it even when the save fails.
    ps::gsBLQSYF = start;
    ps::gsBLZZYF = end;
    // A range that was not saved ends the dialog as cancelled: the caller rolls back.
    g_cancelled = !SaveBackEntryRange(ps::gsCurrentEnterpriseId.get(), start, end);
    if (g_cancelled)
        reject();
    else
        accept();
}

// Cancelling always reports cancelled, whatever an earlier confirm set.
void Tfrm_SetBlyf::sBtnCanceClick()
{
    g_cancelled = true;
    reject();
}

} // namespace qelv::wisterly
