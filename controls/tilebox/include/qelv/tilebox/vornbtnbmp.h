#pragma once

// Picture button of the container face: a flat, picture or gradient background by state
// (normal, hot, selected), an icon at the left, a caption and optional border lines. A click
// selects it; a selected button cannot be clicked again until it is deselected.

#include "qelv/tilebox/global.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace qelv::tilebox {

using veltra::TAlignment;
using veltra::TColor;

enum class TBtnStyle { bsFlat, bsImage, bsGradient };

class TVornBtnBmp;
// Called before a click selects the button; clearing allow cancels the click.
using TOnBeforeClickNotify = std::function<void(TVornBtnBmp *sender, bool &allow)>;
using TOnAfterClickNotify = std::function<void(TVornBtnBmp *sender)>;
using TNotifyEvent = std::function<void(QObject *sender)>;

// Loads a picture from a file when the file exists; a missing or unreadable file gives none.
TILEBOX_EXPORT QImage LoadPicture(const QString &fileName);

class TILEBOX_EXPORT TVornBtnBmp : public QWidget
{
    Q_OBJECT
public:
    explicit TVornBtnBmp(QWidget *parent = nullptr);

    int ListIndex() const { return m_listIndex; }
    void SetListIndex(int value);
    QString Code() const { return m_code; }
    void SetCode(const QString &value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);
    const QImage &Icon() const { return m_icon; }
    void SetIcon(const QImage &value);
    const QImage &BackBMP() const { return m_backBMP; }
    void SetBackBMP(const QImage &value);
    const QImage &SelectBMP() const { return m_selectBMP; }
    void SetSelectBMP(const QImage &value);
    const QImage &HotBMP() const { return m_hotBMP; }
    void SetHotBMP(const QImage &value);
    bool Selected() const { return m_selected; }
    void SetSelected(bool value);
    // Also enables or disables the widget.
    bool BtnEnabled() const { return m_btnEnabled; }
    void SetBtnEnabled(bool value);
    TBtnStyle BtnStyle() const { return m_btnStyle; }
    void SetBtnStyle(TBtnStyle value);
    TAlignment ButtonAlignment() const { return m_buttonAlignment; }
    void SetButtonAlignment(TAlignment value);
    bool ButtonHasBorder() const { return m_buttonHasBorder; }
    void SetButtonHasBorder(bool value);
    bool ButtonHotSelect() const { return m_buttonHotSelect; }
    void SetButtonHotSelect(bool value);
    bool ButtonSelectHasLBorder() const { return m_buttonSelectHasLBorder; }
    void SetButtonSelectHasLBorder(bool value);
    bool ButtonSelectHasRBorder() const { return m_buttonSelectHasRBorder; }
    void SetButtonSelectHasRBorder(bool value);
    bool ButtonHasTopLine() const { return m_buttonHasTopLine; }
    void SetButtonHasTopLine(bool value);
    TColor ButtonColor() const { return m_buttonColor; }
    void SetButtonColor(TColor value);
    TColor ButtonColorBorder() const { return m_buttonColorBorder; }
    void SetButtonColorBorder(TColor value);
    TColor ButtonColorHot() const { return m_buttonColorHot; }
    void SetButtonColorHot(TColor value);
    TColor ButtonColorSelect() const { return m_buttonColorSelect; }
    void SetButtonColorSelect(TColor value);
    TColor ButtonColorLight() const { return m_buttonColorLight; }
    void SetButtonColorLight(TColor value);
    bool MouseInside() const { return m_mouseInside; }

    // x of the caption for the button's alignment, measured in the drawing font.
    int CaptionX() const;
    // Clicks as a left-button release does.
    void Click();

    TOnBeforeClickNotify OnBeforeClick;
    TNotifyEvent OnClick;
    TOnAfterClickNotify OnAfterClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void set(bool &field, bool value);
    void set(TColor &field, TColor value);
    int iconSide() const;

    int m_listIndex = -1;
    QString m_code;
    QString m_caption;
    QImage m_icon, m_backBMP, m_selectBMP, m_hotBMP;
    bool m_selected = false;
    bool m_btnEnabled = true;
    TBtnStyle m_btnStyle = TBtnStyle::bsFlat;
    TAlignment m_buttonAlignment = TAlignment::taLeftJustify;
    bool m_buttonHasBorder = false;
    bool m_buttonHotSelect = false;
    bool m_buttonSelectHasLBorder = false;
    bool m_buttonSelectHasRBorder = false;
    bool m_buttonHasTopLine = false;
    TColor m_buttonColor = 0;
    TColor m_buttonColorBorder = 0;
    TColor m_buttonColorHot = 0;
    TColor m_buttonColorSelect = 0;
    TColor m_buttonColorLight = 0;
    bool m_mouseInside = false;
};

} // namespace qelv::tilebox
