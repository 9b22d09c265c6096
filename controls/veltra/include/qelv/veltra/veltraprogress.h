#pragma once

// Display-only bars of the family: the progress bar with a one-pixel frame in a chosen or a
// computed colour, and the step bar, a self-drawn bar of separate blocks or a smooth fill.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QProgressBar>
#include <QWidget>

namespace qelv::veltra {

// The parent's colour darkened for the progress bar's frame: red and blue lowered by 60, green
// by 58, each clamped to 0..255.
VELTRA_EXPORT TColor AutoFrameColor(TColor parent);

class VELTRA_EXPORT TVeltraProgressBar : public QProgressBar
{
    Q_OBJECT
public:
    explicit TVeltraProgressBar(QWidget *parent = nullptr);

    bool UseAutoCalColor() const { return m_useAutoCalColor; }
    void SetUseAutoCalColor(bool value);
    TColor BorderColor() const { return m_borderColor; }
    void SetBorderColor(TColor value);
    // The colour the frame is drawn in.
    TColor FrameColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_useAutoCalColor = true;
    TColor m_borderColor = RGB(0, 128, 0);
};

enum class TProgressBarOrientation { pbHorizontal, pbVertical };

class VELTRA_EXPORT TVeltraStepbar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint Color READ EffectiveColor)
public:
    explicit TVeltraStepbar(QWidget *parent = nullptr);

    int Min() const { return m_min; }
    void SetMin(int value);
    int Max() const { return m_max; }
    void SetMax(int value);
    int Position() const { return m_position; }
    void SetPosition(int value);
    int Step() const { return m_step; }
    void SetStep(int value);
    bool Smooth() const { return m_smooth; }
    void SetSmooth(bool value);
    TProgressBarOrientation Orientation() const { return m_orientation; }
    void SetOrientation(TProgressBarOrientation value);
    // Index 0: the blocks or fill (InnerColor); 1: the frame (OuterColor).
    TColor BarColor(int index) const { return index == 0 ? m_innerColor : m_outerColor; }
    void SetBarColor(int index, TColor value);
    TColor InnerColor() const { return m_innerColor; }
    void SetInnerColor(TColor value) { SetBarColor(0, value); }
    TColor OuterColor() const { return m_outerColor; }
    void SetOuterColor(TColor value) { SetBarColor(1, value); }
    // The bar's own colour; with ParentColor (the default) the parent's.
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool ParentColor() const { return m_parentColor; }
    void SetParentColor(bool value);
    TColor EffectiveColor() const;

    // Position := min(Position + Step, Max), or + delta.
    void StepIt();
    void StepBy(int delta);

    // Width (horizontal) or height (vertical) of a block bar: 12 below 12, else whole blocks
    // of 8 pixels and a gap, plus 3.
    static int SnappedLength(int length);
    // Blocks of a bar of that length and the number of them lit at a position.
    static int BlockCount(int length);
    static int LitBlocks(int position, int blocks);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void snap();

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_step = 10;
    bool m_smooth = false;
    TProgressBarOrientation m_orientation = TProgressBarOrientation::pbHorizontal;
    TColor m_innerColor = RGB(51, 102, 153);
    TColor m_outerColor = RGB(160, 150, 131);
    TColor m_color = clBtnFace;
    bool m_parentColor = true;
    bool m_snapping = false;
    static constexpr int kBlockWidth = 8;
};

} // namespace qelv::veltra
