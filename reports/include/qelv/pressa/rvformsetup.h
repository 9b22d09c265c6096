#pragma once

// Page and printer setup of a configured report. The printer name lives in the printer setup
// file (INI section "Printer", key "DriverName"); paper, bin, orientation, scaling, page range,
// copies and a fine shift live in the "Printer" node of the report's configuration file.
// TRsSetupForm is the "页面设置" dialog, GenerateSetup drives it, AdjustReport applies a setup to
// the printer device and to a built report.

#include "qelv/pressa/global.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace qelv::pressa {

class TRvProject;
class TRvNDRWriter;

struct TPrintConfig
{
    bool Valid = false;
    std::string DriverName;
    std::string Paper; // "custom": a user size
    std::string Bins;
    int Orient = 0;    // 0 portrait, 1 landscape
    int ScaleType = 0; // 0 automatic, 1 the fixed Scale
    int Scale = 100;
    int RangeType = 0; // 0 all pages, 1 RangeBegin..RangeEnd
    int RangeBegin = 1;
    int RangeEnd = 1;
    int Copies = 1;
    double OffSetY = 0.0; // mm, downwards
    double OffSetX = 0.0; // mm, to the right
    int PaperHeight = 0;  // mm, custom paper (not stored)
    int PaperWidth = 0;
};

// Reads the setup. Always true; a configuration that cannot be parsed throws ReportError.
QELV_PRESSA_EXPORT bool GetSetupConfig(const std::string &setupFile, const std::string &configFile,
                                       TPrintConfig &config, std::string &err);

// Writes a setup: DriverName to the setup file, the rest to the configuration's Printer node
// (a configuration without root gets "Report"). False with the reason in err.
QELV_PRESSA_EXPORT bool WriteSetupConfig(const std::string &setupFile,
                                         const std::string &configFile, const TPrintConfig &config,
                                         std::string &err);

// Shows the dialog. True with answer "0" when confirmed and saved, true with "1" when cancelled;
// false with the reason in answer otherwise. page 0 opens the general page, 1 the columns page.
QELV_PRESSA_EXPORT bool GenerateSetup(const std::string &setupFile, const std::string &configFile,
                                      int pageCount, int copies, int scale, bool fromPreview,
                                      TPrintConfig &config, std::string &answer, int page,
                                      QWidget *parent = nullptr);

// Applies a setup to the printer device (toDevice) and to the selected report of the project
// and the writer (toReport).
QELV_PRESSA_EXPORT void AdjustReport(TRvProject *project, TRvNDRWriter *writer, double scale,
                                     const TPrintConfig &config, bool toDevice, bool toReport);

// The upward shift of texts at a scale (percent), inches.
QELV_PRESSA_EXPORT double ScaleTopShift(double scale);

class QELV_PRESSA_EXPORT TRsSetupForm : public QDialog
{
public:
    explicit TRsSetupForm(QWidget *parent = nullptr);
    ~TRsSetupForm() override;

    void InitFormSetup(const TPrintConfig &config, int pageCount);
    void InitRpDev();
    void UpdateFromDev();
    bool CheckPositionSet(const std::string &configFile);
    bool ReadColSetup(const std::string &configFile);
    bool WriteColSetup(const std::string &configFile);
    bool SaveSetupConfig(const std::string &setupFile, const std::string &configFile,
                         std::string &err);

    // Event handlers.
    void Btn_PrintSetupClick();
    void cmb_papersSelect();
    void cmb_binsSelect();
    void rb_portraitClick();
    void rb_AutoScaleClick();
    void rb_RangeAllClick();
    void edt_scaleExit();
    void edt_copiesExit();
    void edt_OffsetYExit(QLineEdit *edit);
    void edt_PageFromExit(QLineEdit *edit);
    bool pgMainChanging(int newIndex);
    void ColumnListClick(QListWidgetItem *item);
    void btnSelAllClick();
    void btnUnSelAllClick();
    void Btn_OKClick();

    TPrintConfig Config;
    int PageCount = 0;
    bool FromPreview = false;
    bool ClickFromCheck = false;

    QTabWidget *pgMain;
    QWidget *pgGeneral;
    QWidget *pgCustom;
    QLabel *lbl_DriverName;
    QComboBox *cmb_papers;
    QComboBox *cmb_bins;
    QRadioButton *rb_AutoScale;
    QRadioButton *rb_customscale;
    QSpinBox *edt_scale;
    QRadioButton *rb_portrait;
    QRadioButton *rb_landscape;
    QLabel *img_portrait;
    QLabel *img_landscape;
    QRadioButton *rb_RangeAll;
    QRadioButton *rb_Range;
    QLineEdit *edt_PageFrom;
    QLineEdit *edt_PageTo;
    QSpinBox *edt_copies;
    QLineEdit *edt_OffsetY;
    QLineEdit *edt_OffsetX;
    QListWidget *ColumnList;
    QPushButton *btnSelAll;
    QPushButton *btnUnSelAll;
    QPushButton *Btn_PrintSetup;
    QPushButton *Btn_OK;
    QPushButton *Btn_Cancel;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setCustomVisible(bool visible);
    // Fixed at the size that shows every text whole, at least the dialog's usual size.
    void fitSize();
    int m_pageIndex = 0;
    bool m_customVisible = true;
};

} // namespace qelv::pressa
