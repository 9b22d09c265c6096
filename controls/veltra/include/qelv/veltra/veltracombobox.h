#pragma once

// The family's combo box: one-pixel state border, an outer frame in a background colour, its own
// drop-down button and arrow, a hint with the full text of a clipped item (optionally with the
// matching entry of a companion list) and automatic widening of the drop-down list.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QComboBox>
#include <QPointer>
#include <QStringList>

class QLabel;

namespace qelv::veltra {

class VELTRA_EXPORT TVeltraComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TVeltraComboBox(QWidget *parent = nullptr);
    ~TVeltraComboBox() override;

    TColor SelectBorderColor() const { return m_selectBorderColor; }
    void SetSelectBorderColor(TColor c);
    TColor SelectButtonColor() const { return m_selectButtonColor; }
    void SetSelectButtonColor(TColor c);
    TColor UnSelectBorderColor() const { return m_unSelectBorderColor; }
    void SetUnSelectBorderColor(TColor c);
    TColor UnSelectButtonColor() const { return m_unSelectButtonColor; }
    void setUnSelectButtonColor(TColor c);
    TColor DisableColor() const { return m_disableColor; }
    void SetDisableColor(TColor c);
    TColor OutBackGroudColor() const { return m_outBackGroudColor; }
    void SetOutBackGroudColor(TColor c);
    TColor HintBackGroundColor() const { return m_hintBackGroundColor; }
    void SetHintBackGroundColor(TColor c) { m_hintBackGroundColor = c; }

    bool ActiveHintWhenHidden() const { return m_activeHintWhenHidden; }
    void SetActiveHintWhenHidden(bool v) { m_activeHintWhenHidden = v; }
    const QStringList &RelateItems() const { return m_relateItems; }
    void SetRelateItems(const QStringList &items) { m_relateItems = items; }
    bool ShowRelateItems() const { return m_showRelateItems; }
    void SetShowRelateItems(bool v) { m_showRelateItems = v; }
    QString ItemsHeaderWord() const { return m_itemsHeaderWord; }
    void SetItemsHeaderWord(const QString &w) { m_itemsHeaderWord = w; }
    QString RelateItemsHeaderWord() const { return m_relateItemsHeaderWord; }
    void SetRelateItemsHeaderWord(const QString &w) { m_relateItemsHeaderWord = w; }
    bool AutoCalDropArrayWidth() const { return m_autoCalDropArrayWidth; }
    void SetAutoCalDropArrayWidth(bool v);
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }
    bool Hot() const { return m_hot; }

    // Width last given to the drop-down list by the fitting (0 before any fitting).
    int DropDownWidth() const { return m_dropDownWidth; }
    // Text of the hint for an item: with ShowRelateItems "H1[item]    H2[companion]".
    QString HintText(int index) const;
    // The hint window, while it is shown (tests read its text).
    QLabel *HintWindow() const;

    void showPopup() override;
    void hidePopup() override;

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    void paintEvent(QPaintEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void setHot(bool hot);
    void refit();
    void hideHint();
    void showHintFor(int index);

    TColor m_selectBorderColor = 0x00800000;
    TColor m_selectButtonColor = 0x00C78D8D;
    TColor m_unSelectBorderColor = 0x00800000;
    TColor m_unSelectButtonColor = 0x00DEBCBC;
    TColor m_disableColor = 0x00808080;
    TColor m_outBackGroudColor = cl3DLight;
    TColor m_hintBackGroundColor = clInfoBk;
    bool m_activeHintWhenHidden = false;
    QStringList m_relateItems;
    bool m_showRelateItems = false;
    QString m_itemsHeaderWord;
    QString m_relateItemsHeaderWord;
    bool m_autoCalDropArrayWidth = false;
    bool m_tabOnEnter = true;
    bool m_hot = false;
    bool m_dropped = false;
    int m_dropDownWidth = 0;
    QPointer<QLabel> m_hint;
};

} // namespace qelv::veltra
