#pragma once

// The single-line edit of the family: a one-pixel state border with selectable sides, and in
// the percent, number and currency input styles a number kept in Value, shown bare while the
// operator types and formatted with its decimals and sign while the focus is elsewhere.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QLineEdit>

namespace qelv::veltra {

enum class TInputStyle { ISText, ISPercent, ISNumber, IsCurrency };

enum TSideLine : unsigned { SL_LEFT = 1, SL_RIGHT = 2, SL_TOP = 4, SL_BUTTOM = 8 };
using TSideLines = unsigned;
constexpr TSideLines kAllSideLines = SL_LEFT | SL_RIGHT | SL_TOP | SL_BUTTOM;

class VELTRA_EXPORT TVeltaEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit TVeltaEdit(QWidget *parent = nullptr);

    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor c);
    TColor UnfocusedColor() const { return m_unfocusedColor; }
    void SetUnfocusedColor(TColor c);
    TColor DisableColor() const { return m_disableColor; }
    void SetDisableColor(TColor c);
    TInputStyle InputStyle() const { return m_inputStyle; }
    void SetInputStyle(TInputStyle s);
    int DecimalLength() const { return m_decimalLength; }
    void SetDecimalLength(int n);
    double Value() const { return m_value; }
    void SetValue(double v);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    TSideLines SideLines() const { return m_sideLines; }
    void SetSideLines(TSideLines s);
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }
    bool Hot() const { return m_hot; }

    // "%.<DecimalLength>f" of v, halves away from zero.
    QString formatted(double v) const;

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    void paintEvent(QPaintEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    bool numeric() const { return m_inputStyle != TInputStyle::ISText; }
    void rebuildText();
    QString signedText(double v) const;
    void textChangedHandler(const QString &text);
    // The number in a text; false when it is not one.
    static bool convert(const QString &text, double &out);

    TColor m_borderColor = 0x00008080;
    TColor m_unfocusedColor = clBackground;
    TColor m_disableColor = clBackground;
    TInputStyle m_inputStyle = TInputStyle::ISText;
    int m_decimalLength = 0;
    double m_value = 0.0;
    TAlignment m_alignment = TAlignment::taLeftJustify;
    TSideLines m_sideLines = kAllSideLines;
    bool m_tabOnEnter = true;
    bool m_hot = false;
    bool m_selectOnce = false;
};

} // namespace qelv::veltra
