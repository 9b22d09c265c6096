#pragma once

// The result window: a long result text (typically an exchange's report) shown modally,
// read-only, with an optional button that saves it to a text file.

#include "qelv/tolvarui/global.h"

#include <QDialog>

#include <string>

class QFrame;
class QLabel;
class QPlainTextEdit;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::tolvar::f_ResultDisplay {

class TOLVARUI_EXPORT Tfrm_Result : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kClientWidth = 484;
    static constexpr int kClientHeight = 273;

    explicit Tfrm_Result(QWidget *parent = nullptr);

    // Closes the window (accepted).
    void sbtnCloseClick();
    // Asks for a file name and appends the whole text to it in GBK, with ".txt" added unless
    // the name ends in ".txt"; a cancelled question does nothing.
    void sbtnSaveClick();

    QFrame *pnlTop = nullptr;
    QLabel *lbBusinessName = nullptr;
    QFrame *pnlInfo = nullptr;
    QPlainTextEdit *ReInfo = nullptr;
    veltra::TModalSpeedButton *sbtnClose = nullptr;
    veltra::TModalSpeedButton *sbtnSave = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void FormCreate();
};

// Shows info in the result window and returns when the window has closed. A caption that is
// not blank replaces "结果显示"; save shows the save button. The last flag has no effect.
// Called off the GUI thread, the window runs on the GUI thread and the caller waits.
TOLVARUI_EXPORT void ShowResultInfo(const std::string &info, const std::string &caption, bool save,
                                    bool unused = false);

} // namespace qelv::tolvar::f_ResultDisplay
