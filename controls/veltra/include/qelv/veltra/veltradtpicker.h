#pragma once

// The family's date-time picker: a two-colour frame around the window, a one-pixel client
// border, its own drop-down button and arrow, fixed display formats and Enter-to-Tab.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QDateTimeEdit>

namespace qelv::veltra {

enum class DateFormat {
    DF_Null,
    DF_yyyyMMddHHmmss,
    DF_yyyyMMdd,
    DF_MMdd,
    DF_HHmm,
    DF_hhmmtt,
    DF_ddMMyyyyHHmm,
};

// Format text of a display format, in the picker's notation ("yyyy-MM-dd", "hh:mm tt", ...).
VELTRA_EXPORT QString DisplayFormatText(DateFormat f);

class VELTRA_EXPORT TVeltraDTPicker : public QDateTimeEdit
{
    Q_OBJECT

public:
    explicit TVeltraDTPicker(QWidget *parent = nullptr);

    TColor focusedOutSideBorderColor() const { return m_focusedOutSide; }
    void SetfocusedOutSideBorderColor(TColor c);
    TColor UnfocusedOutSideBorderColor() const { return m_unfocusedOutSide; }
    void SetUnfocusedOutSideBorderColor(TColor c);
    TColor FocusedBorderColor() const { return m_focusedBorder; }
    void SetFocusedBorderColor(TColor c);
    TColor UnfocusedBorderColor() const { return m_unfocusedBorder; }
    void SetUnfocusedBorderColor(TColor c);
    TColor DisableColor() const { return m_disableColor; }
    void SetDisableColor(TColor c);
    TColor FousedBtnBackColor() const { return m_fousedBtnBack; }
    void SetFousedBtnBackColor(TColor c);
    TColor FousedArrColor() const { return m_fousedArr; }
    void SetFousedArrColor(TColor c);
    TColor UnFousedBtnBackColor() const { return m_unFousedBtnBack; }
    void SetUnFousedBtnBackColor(TColor c);
    TColor UnFousedArrColor() const { return m_unFousedArr; }
    void SetUnFousedArrColor(TColor c);

    DateFormat DisplayFormat() const { return m_displayFormat; }
    void SetDisplayFormat(DateFormat f);
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }
    bool Hot() const { return m_hot; }

    // Check-box mode: a check box left of the date says whether the value is in use. A click
    // on it toggles Checked and reports the change; unchecked, the date shows greyed, cannot be
    // edited and keeps its value. Hiding the box checks the field.
    bool ShowCheckbox() const { return m_showCheckbox; }
    void SetShowCheckbox(bool value);
    bool Checked() const { return m_checked; }
    void SetChecked(bool value);
    QRect checkBoxRect() const;

    // The picker's change notification: a valid report while the calendar is closed sets the
    // date-time, unless it is the empty time an unchecked box reports; OnChange runs once.
    void DateTimeChange(bool valid, const QDateTime &reported);

signals:
    void OnChange();
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void setHot(bool hot);
    void setColor(TColor &field, TColor c);
    void placeEditor();
    void paintCheckBox(QPainter &p) const;

    TColor m_focusedOutSide = 0x00000000;
    TColor m_unfocusedOutSide = 0x00800000;
    TColor m_focusedBorder = 0x00FFFFFF;
    TColor m_unfocusedBorder = 0x00FFFFFF;
    TColor m_disableColor = 0x00808080;
    TColor m_fousedBtnBack = 0x00C78D8D;
    TColor m_fousedArr = 0x00FFFFFF;
    TColor m_unFousedBtnBack = 0x00DEBCBC;
    TColor m_unFousedArr = 0x00000000;
    DateFormat m_displayFormat = DateFormat::DF_Null;
    bool m_tabOnEnter = true;
    bool m_hot = false;
    bool m_showCheckbox = false;
    bool m_checked = true;
    bool m_notifying = false; // OnChange comes from DateTimeChange itself
};

} // namespace qelv::veltra
