#pragma once

// Container face: a vertical strip of picture buttons and pictures, optionally headed by a title
// picture. When the strip is taller than the room it has, a paging bar at the bottom pages it
// up and down one item at a time.

#include "qelv/framewell/vornpanel.h"
#include "qelv/tilebox/global.h"
#include "qelv/tilebox/vornbtnbmp.h"
#include "qelv/tilebox/vornimage.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <vector>

class QToolButton;

namespace qelv::tilebox {

struct TButtonAttr
{
    QString Code;
    QString Caption;
    QString IconFile;
    QString BackFile;
    QString SelectFile;
    QString HotFile;
    TNotifyEvent OnClick;
    bool Enabled = true;
};

struct TImageAttr
{
    bool AutoHeight = false;
    int Height = 0;
    QString FileName;
};

// The arrow bitmaps of the paging bar, "VORN_BMP_UP" and "VORN_BMP_DOWN": two images side by
// side, for the enabled and the disabled button.
TILEBOX_EXPORT QImage PackageBitmap(const QString &name);

class TILEBOX_EXPORT TVornListBox : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ ColorValue)
public:
    explicit TVornListBox(QWidget *parent = nullptr);
    ~TVornListBox() override;

    static constexpr int PagerHeight = 15;

    // Items: buttons and pictures together.
    int ButtonCount() const { return static_cast<int>(m_items.size()); }
    QWidget *Item(int index) const;
    int FirstButtonLeft() const { return m_firstButtonLeft; }
    void SetFirstButtonLeft(int value);
    int FirstButtonTop() const { return m_firstButtonTop; }
    void SetFirstButtonTop(int value);
    bool SingleSelected() const { return m_singleSelected; }
    void SetSingleSelected(bool value) { m_singleSelected = value; }
    // Changes apply to items added afterwards (ButtonSpace also sets the buttons' top line).
    int ButtonSpace() const { return m_buttonSpace; }
    void SetButtonSpace(int value);
    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonHeight(int value) { m_buttonHeight = value; }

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
    bool ImageHasBoder() const { return m_imageHasBoder; }
    void SetImageHasBoder(bool value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);

    TVornBtnBmp *AddButton(const TButtonAttr &attr);
    TVornImage *AddBtnImage(const TImageAttr &attr);
    TVornImage *AddTitleImage(const TImageAttr &attr);
    TVornImage *SetTitleImage(const TImageAttr &attr);
    // Removes item n (from 1); nothing when n is out of range. Removed items are hidden at once
    // and freed from the event loop, so a button's OnClick may remove the button itself.
    void DeleteItems(int n);
    void ClearItems();
    void SetBtnSelected(const QString &code);
    void SetBtnUnSelected(const QString &code);
    // Passes the frame and style settings on to the items and the paging bar.
    void RefreshControls();

    // The paging bar's buttons.
    void PageUp();
    void PageDown();

    int TopIndex() const { return m_topIndex; }
    int ScrollOffset() const { return m_scrollOffset; }
    QWidget *ItemPanel() const { return m_itemPanel; }
    TVornImage *TitleImage() const { return m_titleImage; }
    framewell::TVornPanelBox *PagingBar() const { return m_pager; }
    QToolButton *UpButton() const { return m_upButton; }
    QToolButton *DownButton() const { return m_downButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    uint ColorValue() const { return m_color; }
    void applyStyle(TVornBtnBmp *button) const;
    void widthRule();
    void heightRule();
    void createPager();
    void moveItemPanel(int dy);
    int itemHeight(int index) const;
    int titleHeight() const;
    void styleChanged();
    void singleSelection(TVornBtnBmp *sender, bool &allow);
    void release(QWidget *item);

    QWidget *m_itemPanel;
    std::vector<QWidget *> m_items;
    QWidget *m_titlePanel = nullptr;
    TVornImage *m_titleImage = nullptr;
    framewell::TVornPanelBox *m_pager = nullptr;
    QToolButton *m_upButton = nullptr;
    QToolButton *m_downButton = nullptr;
    QWidget *m_separator = nullptr;
    QImage m_upBitmap, m_downBitmap;

    int m_firstButtonLeft = 0;
    int m_firstButtonTop = 0;
    bool m_singleSelected = true;
    int m_buttonSpace = 0;
    int m_buttonHeight = 50;
    TBtnStyle m_btnStyle = TBtnStyle::bsFlat;
    TAlignment m_buttonAlignment = TAlignment::taLeftJustify;
    bool m_buttonHasBorder = true;
    bool m_buttonHotSelect = true;
    bool m_buttonSelectHasLBorder = true;
    bool m_buttonSelectHasRBorder = false;
    TColor m_buttonColor = 11525814;
    TColor m_buttonColorBorder = 13232589;
    TColor m_buttonColorHot = 8375432;
    TColor m_buttonColorSelect = 7981700;
    TColor m_buttonColorLight = 16777215;
    bool m_imageHasBoder = true;
    TColor m_color = veltra::clBtnFace;
    int m_topIndex = 0;
    int m_scrollOffset = 0;
    int m_counter = 0;
};

} // namespace qelv::tilebox
