#pragma once

// The three simple members of the family: list box, memo and rich edit, each the base control
// with a one-pixel state border around the whole window. The rich edit also highlights every
// occurrence of a sensitive word, or a range of one line, in a highlight font.

#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltracommon.h"

#include <QFont>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cstdint>
#include <optional>

namespace qelv::veltra {

enum class TBorderStyle { bsNone, bsSingle };

// Border state shared by the three members.
struct VELTRA_EXPORT TStateBorder
{
    TColor SelectBorderColor = 0x00008080;
    TColor UnfocuseBorderColor = clBackground;
    TColor DisableBorderColor = clBackground;
    TBorderStyle BorderStyle = TBorderStyle::bsSingle;
    bool hot = false;

    // Select colour while hot or focused, the unfocused colour with a single border, else the
    // parent's colour; the disabled colour wins.
    TColor colorFor(const QWidget *w) const;
    void paint(QWidget *w) const;
};

#define QELV_VELTRA_BORDER_MEMBERS \
public: \
    TColor SelectBorderColor() const \
    { \
        return m_border.SelectBorderColor; \
    } \
    void SetSelectBorderColor(TColor c) \
    { \
        m_border.SelectBorderColor = c; \
        update(); \
    } \
    TColor UnfocuseBorderColor() const \
    { \
        return m_border.UnfocuseBorderColor; \
    } \
    void SetUnfocuseBorderColor(TColor c) \
    { \
        m_border.UnfocuseBorderColor = c; \
        update(); \
    } \
    TColor DisableBorderColor() const \
    { \
        return m_border.DisableBorderColor; \
    } \
    void SetDisableBorderColor(TColor c) \
    { \
        m_border.DisableBorderColor = c; \
        update(); \
    } \
    TBorderStyle BorderStyle() const \
    { \
        return m_border.BorderStyle; \
    } \
    void SetBorderStyle(TBorderStyle s) \
    { \
        m_border.BorderStyle = s; \
        update(); \
    } \
    bool Hot() const \
    { \
        return m_border.hot; \
    } \
\
private: \
    TStateBorder m_border;

class VELTRA_EXPORT TVeltraListBox : public QListWidget
{
    Q_OBJECT
    QELV_VELTRA_BORDER_MEMBERS

public:
    explicit TVeltraListBox(QWidget *parent = nullptr);

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    bool event(QEvent *e) override;
};

class VELTRA_EXPORT TVeltraMemo : public QPlainTextEdit
{
    Q_OBJECT
    QELV_VELTRA_BORDER_MEMBERS

public:
    explicit TVeltraMemo(QWidget *parent = nullptr);
    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool m_tabOnEnter = false;
};

// A range of one line: line number (1 = first line), start and end column (1-based, inclusive).
struct TDetailParley
{
    std::uint32_t Line = 0;
    std::uint32_t StartCol = 0;
    std::uint32_t EndCol = 0;
};

// Colour, size and style of the highlight.
struct TParleyFont
{
    TColor Color = clBlack;
    QFont Font;
};

class VELTRA_EXPORT TVeltraRIchEdit : public QTextEdit
{
    Q_OBJECT
    QELV_VELTRA_BORDER_MEMBERS

public:
    explicit TVeltraRIchEdit(QWidget *parent = nullptr);

    bool TabOnEnter() const { return m_tabOnEnter; }
    void SetTabOnEnter(bool t) { m_tabOnEnter = t; }
    const TParleyFont &FontParley() const { return m_fontParley; }
    void SetFontParley(const TParleyFont &font);
    QString SensitiveWord() const { return m_sensitiveWord; }
    void SetSensitiveWord(const QString &word);

    // Highlights the sensitive word, or when there is none the given range, which is then
    // remembered (a copy) for later changes of the word or the font. An end column below the
    // start column is exchanged with it, in the caller's object too.
    void SetSelTextParley(TDetailParley &range);

signals:
    void OnMouseMoveIn(QObject *sender);
    void OnMouseMoveOut(QObject *sender);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void applyHighlight();
    void highlightWord();
    void highlightRange(const TDetailParley &range);
    void applyFormat(int start, int length);

    bool m_tabOnEnter = false;
    TParleyFont m_fontParley;
    QString m_sensitiveWord;
    std::optional<TDetailParley> m_range;
};

#undef QELV_VELTRA_BORDER_MEMBERS

} // namespace qelv::veltra
