#pragma once

// The dialog that sets the back-entry range on first use: the end is fixed to the month before
// the agent's first declared month, the operator chooses the start. Confirmed, it saves the
// range row (inside the caller's transaction) and sets gsBLQSYF and gsBLZZYF.

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/wisterlyexport.h"

class QLabel;

namespace qelv::veltra {
class TVeltraDTPicker;
class TVeltaEdit;
class TModalSpeedButton;
} // namespace qelv::veltra

namespace qelv::wisterly {

class QELV_WISTERLY_EXPORT Tfrm_SetBlyf : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    // services: the confirmation and the information box.
    explicit Tfrm_SetBlyf(PageServices services, QWidget *parent = nullptr);
    ~Tfrm_SetBlyf() override;

    // Shows the dialog modally (made when none is open, freed afterwards); true when the range
    // was saved, false when the dialog was cancelled or the save failed.
    static bool Execute(const PageServices &services, QWidget *parent = nullptr);
    // The open dialog; null when none is.
    static Tfrm_SetBlyf *Instance();
    // How the last dialog ended: true unless its range was saved.
    static bool Cancelled();

    void sBtnCloseClick(); // "确定"
    void sBtnCanceClick(); // "取消"

    QLabel *lbBLQSYF = nullptr;
    veltra::TVeltraDTPicker *dtpBLQSYF = nullptr;
    QLabel *lbBLZZYF = nullptr;
    veltra::TVeltaEdit *edtBLZZYF = nullptr;
    veltra::TModalSpeedButton *sBtnCance = nullptr;

private:
    // The picker at 1 January of the year of "yyyymm" (today when it is not a month).
    void startOfYear(const std::string &ym);

    PageServices m_services;
};

} // namespace qelv::wisterly
