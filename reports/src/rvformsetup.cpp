/*
 * Holds the print setup for reports. A plain INI setup file stores the printer name. An XML report
 * config file stores paper, bin, orientation, scale, page range, copies and millimetre offsets
 * under its Printer element. GetSetupConfig and WriteSetupConfig move that data between the files
 * and a TPrintConfig. AdjustReport pushes a config onto the shared printer device, the NDR writer
 * and the first page's regions. GenerateSetup loads the config, fills TRsSetupForm with it and
 * shows the dialog modally. On OK it saves the settings and the user column choices back. While
 * the dialog is open, its handlers change both the form's Config and the shared device at once.
 */
#include "qelv/pressa/rvformsetup.h"

#include "qelv/core/gbk.h"
#include "qelv/core/inifile.h"
#include "qelv/core/numfmt.h"
#include "qelv/core/qtext.h"
#include "qelv/pressa/device.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/report.h"
#include "qelv/pressa/reportsafecall.h"
#include "qelv/pressa/rvrptglobal.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace qelv::pressa {

namespace {

// An empty path counts as no file, so callers can skip optional files by passing an empty string.
bool isFile(const std::string &path)
{
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

std::string numberText(double v)
{
    return num::floatToStr(v);
}

} // namespace

// Valid becomes true only when Paper, Bins and Orient are all found in the Printer element.
// Otherwise the whole config, including the DriverName just read from the setup file, is replaced
// by defaults. Missing files are not errors. An unreadable config file throws ReportError. The
// function always returns true.
bool GetSetupConfig(const std::string &setupFile, const std::string &configFile,
                    TPrintConfig &config, std::string &err)
{
    err.clear();
    config.Valid = false;
    config.DriverName.clear();
    if (isFile(setupFile)) {
        IniFile ini;
        if (ini.load(setupFile))
            config.DriverName = ini.readString("Printer", "DriverName", "");
    }
    if (isFile(configFile)) {
        QDomDocument doc;
        std::string why;
        if (!LoadConfigDocument(configFile, doc, &why))
            throw ReportError("读取配置文件出现错误!" + why);
        const QDomElement printer = doc.documentElement().firstChildElement(
            QStringLiteral("Printer"));
        if (!printer.isNull()) {
            config.Valid = FindStringNode(printer, QStringLiteral("Paper"), config.Paper, "");
            if (config.Valid)
                config.Valid = FindStringNode(printer, QStringLiteral("Bins"), config.Bins, "");
            if (config.Valid)
                config.Valid = FindIntNode(printer, QStringLiteral("Orient"), config.Orient, 0);
            FindIntNode(printer, QStringLiteral("ScaleType"), config.ScaleType, 0);
            FindIntNode(printer, QStringLiteral("Scale"), config.Scale, 100);
            FindIntNode(printer, QStringLiteral("RangeType"), config.RangeType, 0);
            FindIntNode(printer, QStringLiteral("RangeBegin"), config.RangeBegin, 1);
            FindIntNode(printer, QStringLiteral("RangeEnd"), config.RangeEnd, 1);
            FindIntNode(printer, QStringLiteral("Copies"), config.Copies, 1);
            FindFloatNode(printer, QStringLiteral("OffSetY"), config.OffSetY, 0);
            FindFloatNode(printer, QStringLiteral("OffSetX"), config.OffSetX, 0);
        }
    }
    if (!config.Valid) {
        config = TPrintConfig{};
        config.Valid = true;
    }
    return true;
}

// Steps run in this order: path checks, INI write, then XML write. A failure while loading or
// saving the XML therefore leaves the INI already updated. The config file must already exist,
// while the setup file and its directory are created when absent.
bool WriteSetupConfig(const std::string &setupFile, const std::string &configFile,
                      const TPrintConfig &config, std::string &err)
{
    if (setupFile.empty()) {
        err = "打印机配置文件路径为空!";
        return false;
    }
    if (!QFileInfo::exists(q(setupFile)) && !QDir().mkpath(QFileInfo(q(setupFile)).absolutePath())) {
        err = "保存打印机配置时创建文件目录失败!";
        return false;
    }
    if (!isFile(configFile)) {
        err = "保存配置时报表配置文件不存在!";
        return false;
    }
    if (!MakeFileWritable(configFile)) {
        err = "配置文件[" + configFile + "]不能写入!";
        return false;
    }
    IniFile ini;
    std::string why;
    // Short-circuit order matters: a new setup file is not made writable because it does not exist
    // yet. load is still attempted on it, and its result decides whether the write continues.
    if ((QFileInfo::exists(q(setupFile)) && !MakeFileWritable(setupFile)) ||
        !ini.load(setupFile, &why) ||
        !ini.writeString("Printer", "DriverName", config.DriverName) ||
        !ini.save(setupFile, &why)) {
        err = "打印机配置文件[" + setupFile + "]不能写入!" + (why.empty() ? "" : " " + why);
        return false;
    }
    QDomDocument doc;
    if (!LoadConfigDocument(configFile, doc, &why)) {
        // An empty file has no document yet: it gets one.
        if (QFileInfo(q(configFile)).size() != 0)
            throw ReportError("读取配置文件出现错误!" + why);
        doc = QDomDocument();
    }
    QDomElement root = doc.documentElement();
    if (root.isNull()) {
        root = doc.createElement(QStringLiteral("Report"));
        doc.appendChild(root);
    }
    // Each field goes into its own child of a single Printer element, which is created on first
    // save. This is the same layout GetSetupConfig reads back.
    QDomNode printer = root.firstChildElement(QStringLiteral("Printer"));
    if (printer.isNull())
        printer = root.appendChild(doc.createElement(QStringLiteral("Printer")));
    ModNodeByName(printer, QStringLiteral("Paper"), config.Paper);
    ModNodeByName(printer, QStringLiteral("Bins"), config.Bins);
    ModNodeByName(printer, QStringLiteral("Orient"), std::to_string(config.Orient));
    ModNodeByName(printer, QStringLiteral("ScaleType"), std::to_string(config.ScaleType));
    ModNodeByName(printer, QStringLiteral("Scale"), std::to_string(config.Scale));
    ModNodeByName(printer, QStringLiteral("RangeType"), std::to_string(config.RangeType));
    ModNodeByName(printer, QStringLiteral("RangeBegin"), std::to_string(config.RangeBegin));
    ModNodeByName(printer, QStringLiteral("RangeEnd"), std::to_string(config.RangeEnd));
    ModNodeByName(printer, QStringLiteral("Copies"), std::to_string(config.Copies));
    ModNodeByName(printer, QStringLiteral("OffSetY"), numberText(config.OffSetY));
    ModNodeByName(printer, QStringLiteral("OffSetX"), numberText(config.OffSetX));
    if (!SaveConfigDocument(doc, configFile, &why)) {
        err = "配置文件[" + configFile + "]不能写入!" + (why.empty() ? "" : " " + why);
        return false;
    }
    return true;
}

// Table lookup by scale percentage. For 10 < s < 100 it interpolates linearly between neighbouring
// entries, so s = 45 gives k = 4 and 0.152 - (0.152 - 0.13) * 0.5 = 0.141. From 100 up to 200 it
// rounds s/10 half-even, so s = 155 gives 15.5, which rounds to 16, and returns T[16] = -0.15. At
// or below 10 it returns T[1], and at or above 200 it returns T[20].
double ScaleTopShift(double s)
{
    static const double T[21] = {0,     0.25,  0.2,   0.185,  0.152,  0.13,   0.091,
                                 0.078, 0.05,  0.03,  0,      -0.015, -0.035, -0.06,
                                 -0.09, -0.13, -0.15, -0.175, -0.19,  -0.22,  -0.25};
    if (s <= 10)
        return T[1];
    if (s >= 200)
        return T[20];
    if (s >= 100)
        return T[std::min<long long>(20, RoundHalfEven(s / 10))];
    const int k = static_cast<int>(s / 10);
    return T[k] - (T[k] - T[k + 1]) * (s / 10 - k);
}

// Does nothing for an invalid config. toDevice configures the printer device: printer, paper
// defaults, paper, bin and orientation. toReport sets the writer's scale, page range and copies,
// and shifts regions. writer and project may be null; only the writer or report steps are skipped
// then.
void AdjustReport(TRvProject *project, TRvNDRWriter *writer, double scale,
                  const TPrintConfig &config, bool toDevice, bool toReport)
{
    if (!config.Valid)
        return;
    PrinterDevice &dev = RPDev();
    if (toDevice) {
        if (!config.DriverName.empty() && config.DriverName != dev.deviceName())
            dev.selectPrinter(config.DriverName);
        // Nothing of an earlier job's paper stays: the setup says all of it.
        dev.restorePaperDefaults();
        if (!config.Paper.empty() && config.Paper != "custom")
            dev.selectPaper(config.Paper);
        if (!config.Bins.empty())
            dev.selectBin(config.Bins);
        // Config orientation 0/1 maps to device orientation 1/2. Any other value leaves the device
        // orientation and any custom paper size untouched.
        if (config.Orient == 0 || config.Orient == 1) {
            dev.setOrientation(config.Orient + 1);
            if (config.Paper == "custom")
                dev.setCustomPaper(config.PaperWidth, config.PaperHeight);
            if (writer)
                writer->header.orientation = config.Orient;
        }
    }
    if (toReport) {
        if (config.Paper == "custom") {
            dev.setCustomPaper(config.PaperWidth, config.PaperHeight);
            dev.setBinNumber(4); // manual feed
        }
        // Auto scale (ScaleType 0) uses the caller's scale rounded half-even, so 87.5 becomes 88.
        // Otherwise the stored percentage is used.
        const int s = config.ScaleType == 0 ? static_cast<int>(RoundHalfEven(scale)) : config.Scale;
        if (writer)
            writer->scale = s;
        // The writer scales positions and font heights alike, so texts keep their places
        // against the ruling lines at every scale: no text is shifted.
        Report *report = project ? project->SelectedReport() : nullptr;
        if (writer) {
            // Range type 0 means all pages, given as 1 to 9999.
            if (config.RangeType == 0) {
                writer->firstPage = 1;
                writer->lastPage = 9999;
            } else {
                writer->firstPage = config.RangeBegin;
                writer->lastPage = config.RangeEnd;
            }
        }
        // Only objects whose exact dynamic type is TRaveRegion move; subclasses do not match
        // typeid. Offsets are in millimetres, converted to inches and added to the current
        // Left/Top.
        if ((config.OffSetY != 0 || config.OffSetX != 0) && report && report->FirstPage())
            for (const auto &c : report->FirstPage()->Owned())
                if (const auto &o = *c; typeid(o) == typeid(TRaveRegion)) {
                    c->Left += GetMMToInch(config.OffSetX);
                    c->Top += GetMMToInch(config.OffSetY);
                }
        if (writer)
            writer->header.copies = config.Copies;
        dev.setCopies(config.Copies);
    }
}

// ---- the dialog ----

namespace {

// Draws a 48x48 page icon, wide for landscape and tall for portrait, for the orientation box.
QPixmap pagePicture(bool landscape)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QRect r = landscape ? QRect(4, 12, 40, 28) : QRect(10, 4, 28, 40);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setFont(QFont(QStringLiteral("Arial"), 14, QFont::Bold));
    p.drawText(r, Qt::AlignCenter, QStringLiteral("A"));
    return pm;
}

} // namespace

TRsSetupForm::TRsSetupForm(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("页面设置"));
    auto *top = new QVBoxLayout(this);
    pgMain = new QTabWidget(this);
    top->addWidget(pgMain);

    pgGeneral = new QWidget;
    auto *g = new QGridLayout(pgGeneral);
    auto *gPrinter = new QGroupBox(QStringLiteral(" 当前打印机 "));
    lbl_DriverName = new QLabel(QStringLiteral("(无)"));
    (new QHBoxLayout(gPrinter))->addWidget(lbl_DriverName);
    g->addWidget(gPrinter, 0, 0, 1, 2);

    auto *gPaper = new QGroupBox(QStringLiteral(" 纸张 "));
    auto *pl = new QGridLayout(gPaper);
    cmb_papers = new QComboBox;
    cmb_bins = new QComboBox;
    pl->addWidget(new QLabel(QStringLiteral("大小：")), 0, 0);
    pl->addWidget(cmb_papers, 0, 1);
    pl->addWidget(new QLabel(QStringLiteral("来源：")), 1, 0);
    pl->addWidget(cmb_bins, 1, 1);
    g->addWidget(gPaper, 1, 0);

    auto *gOrient = new QGroupBox(QStringLiteral(" 方向 "));
    auto *ol = new QGridLayout(gOrient);
    rb_portrait = new QRadioButton(QStringLiteral("纵向(&O)"));
    rb_landscape = new QRadioButton(QStringLiteral("横向(&A)"));
    img_portrait = new QLabel;
    img_portrait->setPixmap(pagePicture(false));
    img_landscape = new QLabel;
    img_landscape->setPixmap(pagePicture(true));
    // Both icons share one grid cell; rb_portraitClick and UpdateFromDev show exactly one of them.
    ol->addWidget(img_portrait, 0, 0, 2, 1);
    ol->addWidget(img_landscape, 0, 0, 2, 1);
    ol->addWidget(rb_portrait, 0, 1);
    ol->addWidget(rb_landscape, 1, 1);
    g->addWidget(gOrient, 1, 1);

    auto *gScale = new QGroupBox(QStringLiteral(" 缩放 "));
    auto *sl = new QGridLayout(gScale);
    rb_AutoScale = new QRadioButton(QStringLiteral("自动调节比例(&C)"));
    rb_customscale = new QRadioButton(QStringLiteral("缩放比例(&S)："));
    edt_scale = new QSpinBox;
    edt_scale->setRange(1, 150);
    edt_scale->setSingleStep(5);
    edt_scale->setEnabled(false);
    sl->addWidget(rb_AutoScale, 0, 0, 1, 3);
    sl->addWidget(rb_customscale, 1, 0);
    sl->addWidget(edt_scale, 1, 1);
    sl->addWidget(new QLabel(QStringLiteral("% 正常尺寸")), 1, 2);
    g->addWidget(gScale, 2, 0);

    auto *gRange = new QGroupBox(QStringLiteral(" 范围 "));
    auto *rl = new QGridLayout(gRange);
    rb_RangeAll = new QRadioButton(QStringLiteral("全部(&T)"));
    rb_Range = new QRadioButton(QStringLiteral("页码范围(&G)："));
    edt_PageFrom = new QLineEdit;
    edt_PageTo = new QLineEdit;
    // The object names let the shared focus-out handlers tell the two page edits apart. The offset
    // edits below use the same scheme.
    edt_PageFrom->setObjectName(QStringLiteral("edt_PageFrom"));
    edt_PageTo->setObjectName(QStringLiteral("edt_PageTo"));
    for (QLineEdit *e : {edt_PageFrom, edt_PageTo}) {
        e->setMaxLength(4);
        e->setMaximumWidth(48);
    }
    rl->addWidget(rb_RangeAll, 0, 0, 1, 4);
    rl->addWidget(rb_Range, 1, 0);
    rl->addWidget(edt_PageFrom, 1, 1);
    rl->addWidget(new QLabel(QStringLiteral("至")), 1, 2);
    rl->addWidget(edt_PageTo, 1, 3);
    g->addWidget(gRange, 2, 1);

    auto *gCopies = new QGroupBox(QStringLiteral(" 副本 "));
    auto *cl = new QHBoxLayout(gCopies);
    edt_copies = new QSpinBox;
    edt_copies->setRange(1, 999);
    cl->addWidget(new QLabel(QStringLiteral("份数：")));
    cl->addWidget(edt_copies);
    g->addWidget(gCopies, 3, 0);

    auto *gOffset = new QGroupBox(QStringLiteral(" 微调 (毫米) "));
    auto *fl = new QGridLayout(gOffset);
    edt_OffsetY = new QLineEdit;
    edt_OffsetX = new QLineEdit;
    edt_OffsetY->setObjectName(QStringLiteral("edt_OffsetY"));
    edt_OffsetX->setObjectName(QStringLiteral("edt_OffsetX"));
    edt_OffsetY->setMaxLength(8);
    edt_OffsetX->setMaxLength(8);
    edt_OffsetY->setToolTip(QStringLiteral("正数向下位移，负数向上位移"));
    edt_OffsetX->setToolTip(QStringLiteral("正数向右位移，负数向左位移"));
    fl->addWidget(new QLabel(QStringLiteral("向下位移：")), 0, 0);
    fl->addWidget(edt_OffsetY, 0, 1);
    fl->addWidget(new QLabel(QStringLiteral("向右位移：")), 1, 0);
    fl->addWidget(edt_OffsetX, 1, 1);
    fl->addWidget(new QLabel(QStringLiteral("(负数表示反向位移)")), 2, 0, 1, 2);
    g->addWidget(gOffset, 3, 1);
    pgMain->addTab(pgGeneral, QStringLiteral("一般设置"));

    pgCustom = new QWidget;
    auto *cv = new QVBoxLayout(pgCustom);
    auto *gCols = new QGroupBox(QStringLiteral(" 当前报表可以显示的列"));
    auto *gl = new QGridLayout(gCols);
    ColumnList = new QListWidget;
    btnSelAll = new QPushButton(QStringLiteral("全部选择"));
    btnUnSelAll = new QPushButton(QStringLiteral("全部取消"));
    gl->addWidget(ColumnList, 0, 0, 3, 1);
    gl->addWidget(btnSelAll, 0, 1);
    gl->addWidget(btnUnSelAll, 1, 1);
    cv->addWidget(gCols);
    pgMain->addTab(pgCustom, QStringLiteral("用户列设置"));

    auto *buttons = new QHBoxLayout;
    Btn_PrintSetup = new QPushButton(QStringLiteral("打印机(&P)..."));
    Btn_OK = new QPushButton(QStringLiteral("确定"));
    Btn_Cancel = new QPushButton(QStringLiteral("取消"));
    Btn_OK->setDefault(true);
    buttons->addWidget(Btn_PrintSetup);
    buttons->addStretch();
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    top->addLayout(buttons);

    connect(Btn_PrintSetup, &QPushButton::clicked, this, [this] { Btn_PrintSetupClick(); });
    connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(cmb_papers, &QComboBox::activated, this, [this] { cmb_papersSelect(); });
    connect(cmb_bins, &QComboBox::activated, this, [this] { cmb_binsSelect(); });
    connect(rb_portrait, &QRadioButton::clicked, this, [this] { rb_portraitClick(); });
    connect(rb_landscape, &QRadioButton::clicked, this, [this] { rb_portraitClick(); });
    connect(rb_AutoScale, &QRadioButton::clicked, this, [this] { rb_AutoScaleClick(); });
    connect(rb_customscale, &QRadioButton::clicked, this, [this] { rb_AutoScaleClick(); });
    connect(rb_RangeAll, &QRadioButton::clicked, this, [this] { rb_RangeAllClick(); });
    connect(rb_Range, &QRadioButton::clicked, this, [this] { rb_RangeAllClick(); });
    connect(btnSelAll, &QPushButton::clicked, this, [this] { btnSelAllClick(); });
    connect(btnUnSelAll, &QPushButton::clicked, this, [this] { btnUnSelAllClick(); });
    // Set only for check changes made by the user, because every programmatic change blocks
    // ColumnList signals. ColumnListClick reads the flag so a click that already toggled the box
    // is not toggled back.
    connect(ColumnList, &QListWidget::itemChanged, this, [this](QListWidgetItem *) {
        if (ColumnList->signalsBlocked())
            return;
        ClickFromCheck = true;
    });
    connect(ColumnList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { ColumnListClick(item); });
    // pgMainChanging may veto a tab switch. The tab is then put back to m_pageIndex with signals
    // blocked, so the revert does not re-enter this handler.
    connect(pgMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (!pgMainChanging(index)) {
            const QSignalBlocker block(pgMain);
            pgMain->setCurrentIndex(m_pageIndex);
            return;
        }
        m_pageIndex = index;
    });
    // Focus-out on these editors is caught by eventFilter to normalise what was typed.
    for (QWidget *w : {static_cast<QWidget *>(edt_scale), static_cast<QWidget *>(edt_copies),
                       static_cast<QWidget *>(edt_OffsetY), static_cast<QWidget *>(edt_OffsetX),
                       static_cast<QWidget *>(edt_PageFrom), static_cast<QWidget *>(edt_PageTo)})
        w->installEventFilter(this);
    rb_portrait->setChecked(true);
    rb_AutoScale->setChecked(true);
    rb_RangeAll->setChecked(true);
    // setChecked does not emit clicked, so the handlers are called directly to sync icon
    // visibility and the enabled state of the editors.
    rb_portraitClick();
    rb_AutoScaleClick();
    rb_RangeAllClick();
    fitSize();
}

TRsSetupForm::~TRsSetupForm() = default;

// The dialog never gets smaller than 442x433, but it grows if the content, such as a long printer
// name, needs more.
void TRsSetupForm::fitSize()
{
    setFixedSize(sizeHint().expandedTo(QSize(442, 433)));
}

// Only watches; it always hands the event on, so normal focus handling still happens.
bool TRsSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut) {
        if (watched == edt_scale)
            edt_scaleExit();
        else if (watched == edt_copies)
            edt_copiesExit();
        else if (watched == edt_OffsetY || watched == edt_OffsetX)
            edt_OffsetYExit(static_cast<QLineEdit *>(watched));
        else if (watched == edt_PageFrom || watched == edt_PageTo)
            edt_PageFromExit(static_cast<QLineEdit *>(watched));
    }
    return QDialog::eventFilter(watched, event);
}

// Config and PageCount must be set before InitRpDev, which reads both. UpdateFromDev then replaces
// printer, paper, bin and orientation with what the device actually holds. The range is always
// reset to all pages, 1 to max(pageCount, 1).
void TRsSetupForm::InitFormSetup(const TPrintConfig &config, int pageCount)
{
    Config = config;
    PageCount = pageCount;
    InitRpDev();
    UpdateFromDev();
    rb_AutoScale->setChecked(Config.ScaleType == 0);
    rb_customscale->setChecked(Config.ScaleType == 1);
    edt_scale->setValue(Config.Scale);
    rb_RangeAll->setChecked(true);
    edt_PageFrom->setText(QStringLiteral("1"));
    edt_PageTo->setText(QString::number(std::max(pageCount, 1)));
    edt_copies->setValue(Config.Copies);
    edt_OffsetY->setText(q(numberText(Config.OffSetY)));
    edt_OffsetX->setText(q(numberText(Config.OffSetX)));
    rb_AutoScaleClick();
    rb_RangeAllClick();
}

// Starts from a freshly reset device. A valid config is replayed onto it. An invalid config is
// replaced by defaults with RangeEnd = max(PageCount, 1). A valid RangeEnd is only raised, so 3
// with PageCount 10 becomes 10.
void TRsSetupForm::InitRpDev()
{
    PrinterDevice &dev = ResetRPDev();
    if (!Config.Valid) {
        Config = TPrintConfig{};
        Config.Valid = true;
        Config.RangeEnd = std::max(PageCount, 1);
        return;
    }
    if (!Config.DriverName.empty())
        dev.selectPrinter(Config.DriverName);
    if (!Config.Paper.empty())
        dev.selectPaper(Config.Paper);
    if (!Config.Bins.empty())
        dev.selectBin(Config.Bins);
    if ((Config.Orient == 0 || Config.Orient == 1) && dev.orientation() != Config.Orient + 1)
        dev.setOrientation(Config.Orient + 1);
    Config.RangeEnd = std::max(Config.RangeEnd, PageCount);
}

// With no printers installed it only sets the label, leaving the combos and Config as they were.
// Otherwise papers and bins are listed by name, with the device number as item data. The device's
// current number is preselected when found, else the first entry.
void TRsSetupForm::UpdateFromDev()
{
    PrinterDevice &dev = RPDev();
    if (dev.printers().empty()) {
        lbl_DriverName->setText(QStringLiteral("没有安装打印机!"));
        return;
    }
    const std::string port = dev.port();
    lbl_DriverName->setText(port.empty()
                                ? q(dev.deviceName())
                                : QStringLiteral("%1 on %2").arg(q(dev.deviceName()), q(port)));
    fitSize(); // the printer's name shows whole
    {
        const QSignalBlocker block(cmb_papers);
        cmb_papers->clear();
        auto papers = dev.papers();
        std::sort(papers.begin(), papers.end(),
                  [](const PaperInfo &a, const PaperInfo &b) { return a.name < b.name; });
        for (const PaperInfo &p : papers)
            cmb_papers->addItem(q(p.name), p.number);
        cmb_papers->setCurrentIndex(cmb_papers->count() > 0 ? 0 : -1);
        const int i = cmb_papers->findData(dev.paperNumber());
        if (i >= 0)
            cmb_papers->setCurrentIndex(i);
    }
    {
        const QSignalBlocker block(cmb_bins);
        cmb_bins->clear();
        auto bins = dev.bins();
        std::sort(bins.begin(), bins.end(),
                  [](const PaperBin &a, const PaperBin &b) { return a.name < b.name; });
        for (const PaperBin &b : bins)
            cmb_bins->addItem(q(b.name), b.number);
        cmb_bins->setCurrentIndex(cmb_bins->count() > 0 ? 0 : -1);
        const int i = cmb_bins->findData(dev.binNumber());
        if (i >= 0)
            cmb_bins->setCurrentIndex(i);
    }
    rb_portrait->setChecked(dev.orientation() == kOrientPortrait);
    rb_landscape->setChecked(dev.orientation() == kOrientLandscape);
    img_portrait->setVisible(rb_portrait->isChecked());
    img_landscape->setVisible(!rb_portrait->isChecked());
    // Config takes the names as shown, so it matches what SaveSetupConfig later reads from the
    // same widgets.
    Config.DriverName = lbl_DriverName->text().toStdString();
    Config.Paper = cmb_papers->currentText().toStdString();
    Config.Bins = cmb_bins->currentText().toStdString();
    Config.Orient = rb_portrait->isChecked() ? 0 : 1;
}

// For a config file where GetIsPositionType holds, it forces auto scale, one copy and the 1-to-1
// range, then disables those controls. The click handlers check isEnabled, so the editors stay
// disabled. Always returns true.
bool TRsSetupForm::CheckPositionSet(const std::string &configFile)
{
    std::string err;
    if (GetIsPositionType(configFile, err)) {
        rb_AutoScale->setChecked(true);
        edt_scale->setValue(100);
        rb_RangeAll->setChecked(true);
        edt_PageFrom->setText(QStringLiteral("1"));
        edt_PageTo->setText(QStringLiteral("1"));
        edt_copies->setValue(1);
        for (QWidget *w :
             {static_cast<QWidget *>(rb_AutoScale), static_cast<QWidget *>(rb_customscale),
              static_cast<QWidget *>(edt_scale), static_cast<QWidget *>(rb_RangeAll),
              static_cast<QWidget *>(rb_Range), static_cast<QWidget *>(edt_PageFrom),
              static_cast<QWidget *>(edt_PageTo), static_cast<QWidget *>(edt_copies)})
            w->setEnabled(false);
    }
    return true;
}

// Each field line starts with a '1' or '0' check flag followed by the column name, so "1Name"
// gives a checked item named "Name". The column tab shows only when the list has items. On a
// failed read the previous items remain.
bool TRsSetupForm::ReadColSetup(const std::string &configFile)
{
    std::vector<std::string> fields;
    std::string err;
    const bool ok = GetConfigFieldList(configFile, fields, err);
    if (ok) {
        const QSignalBlocker block(ColumnList);
        ColumnList->clear();
        for (const std::string &line : fields) {
            auto *item = new QListWidgetItem(q(line.substr(1)), ColumnList);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(line[0] == '1' ? Qt::Checked : Qt::Unchecked);
        }
    }
    setCustomVisible(ColumnList->count() > 0);
    return ok;
}

// Writes one '0'/'1' per item in list order, for example "101". With no items nothing is written
// and the result is true.
bool TRsSetupForm::WriteColSetup(const std::string &configFile)
{
    std::string states;
    for (int i = 0; i < ColumnList->count(); ++i)
        states += ColumnList->item(i)->checkState() == Qt::Checked ? '1' : '0';
    if (states.empty())
        return true;
    std::string err;
    return SetConfigFieldList(configFile, states, err);
}

// Builds the config from the widgets on a copy. The spin scale is used only for custom scale, and
// the page edits only for a custom range, keeping the old values when parsing fails. Config is
// replaced only after the files are written.
bool TRsSetupForm::SaveSetupConfig(const std::string &setupFile, const std::string &configFile,
                                   std::string &err)
{
    TPrintConfig c = Config;
    c.DriverName = lbl_DriverName->text().toStdString();
    c.Paper = cmb_papers->currentText().toStdString();
    c.Bins = cmb_bins->currentText().toStdString();
    c.Orient = rb_portrait->isChecked() ? 0 : 1;
    c.ScaleType = rb_AutoScale->isChecked() ? 0 : 1;
    if (c.ScaleType == 1)
        c.Scale = edt_scale->value();
    c.RangeType = rb_RangeAll->isChecked() ? 0 : 1;
    if (c.RangeType == 1) {
        int v = 0;
        if (StrToIntDef(edt_PageFrom->text().toStdString(), v))
            c.RangeBegin = v;
        if (StrToIntDef(edt_PageTo->text().toStdString(), v))
            c.RangeEnd = v;
    }
    c.Copies = edt_copies->value();
    double d = 0;
    if (StrToFloatDef(edt_OffsetY->text().toStdString(), d))
        c.OffSetY = d;
    if (StrToFloatDef(edt_OffsetX->text().toStdString(), d))
        c.OffSetX = d;
    if (!WriteSetupConfig(setupFile, configFile, c, err))
        return false;
    Config = c;
    return true;
}

// The system dialog can change the printer, paper or bin, so the form is refilled from the device
// afterwards.
void TRsSetupForm::Btn_PrintSetupClick()
{
    RPDev().printerSetupDialog(this);
    UpdateFromDev();
}

// The choice goes straight to the shared device as well as to Config.
void TRsSetupForm::cmb_papersSelect()
{
    Config.Paper = cmb_papers->currentText().toStdString();
    RPDev().selectPaper(Config.Paper);
}

void TRsSetupForm::cmb_binsSelect()
{
    Config.Bins = cmb_bins->currentText().toStdString();
    RPDev().selectBin(Config.Bins);
}

void TRsSetupForm::rb_portraitClick()
{
    img_portrait->setVisible(rb_portrait->isChecked());
    img_landscape->setVisible(!rb_portrait->isChecked());
    Config.Orient = rb_portrait->isChecked() ? 0 : 1;
    PrinterDevice &dev = RPDev();
    // Config orientation 0/1 is stored on the device as 1/2.
    if (dev.orientation() != Config.Orient + 1)
        dev.setOrientation(Config.Orient + 1);
}

// The scale editor is enabled only when custom scale is chosen and that option has not been
// disabled by CheckPositionSet.
void TRsSetupForm::rb_AutoScaleClick()
{
    const bool fixed = rb_customscale->isChecked();
    edt_scale->setEnabled(fixed && rb_customscale->isEnabled());
    edt_scale->setStyleSheet(fixed ? QStringLiteral("background: white")
                                   : QStringLiteral("background: palette(button)"));
}

void TRsSetupForm::rb_RangeAllClick()
{
    const bool range = rb_Range->isChecked();
    for (QLineEdit *e : {edt_PageFrom, edt_PageTo}) {
        e->setEnabled(range && rb_Range->isEnabled());
        e->setStyleSheet(range ? QStringLiteral("background: white")
                               : QStringLiteral("background: palette(button)"));
    }
}

// Accepts decimals by rounding half-even, so 37.5 becomes 38. The spin box's 1 to 150 range clamps
// the result. Unparsable text falls back to Config.Scale.
void TRsSetupForm::edt_scaleExit()
{
    double v = 0;
    if (StrToFloatDef(edt_scale->cleanText().toStdString(), v))
        edt_scale->setValue(static_cast<int>(RoundHalfEven(v)));
    else
        edt_scale->setValue(Config.Scale);
}

void TRsSetupForm::edt_copiesExit()
{
    double v = 0;
    if (StrToFloatDef(edt_copies->cleanText().toStdString(), v))
        edt_copies->setValue(static_cast<int>(RoundHalfEven(v)));
    else
        edt_copies->setValue(Config.Copies);
}

// Unparsable text restores the stored offset for whichever edit lost focus. Parsable text is
// rewritten with the pattern "0.#".
void TRsSetupForm::edt_OffsetYExit(QLineEdit *edit)
{
    double v = 0;
    if (!StrToFloatDef(edit->text().toStdString(), v))
        v = edit->objectName() == QLatin1String("edt_OffsetY") ? Config.OffSetY : Config.OffSetX;
    edit->setText(q(num::formatFloat("0.#", v)));
}

// The "to" edit falls back to RangeEnd when empty or not positive, is raised to "from", then
// capped at PageCount. With PageCount 10 and "from" 3, "2" becomes 3 and "15" becomes 10. The
// "from" edit falls back to RangeBegin, becomes 1 when not positive, and is lowered to "to", so 8
// with "to" 5 becomes 5.
void TRsSetupForm::edt_PageFromExit(QLineEdit *edit)
{
    double v = 0;
    if (edit->objectName() != QLatin1String("edt_PageFrom")) {
        long long n = StrToFloatDef(edit->text().toStdString(), v) ? RoundHalfEven(v)
                                                                   : Config.RangeEnd;
        if (n <= 0)
            n = Config.RangeEnd;
        double from = 0;
        if (StrToFloatDef(edt_PageFrom->text().toStdString(), from) && n < RoundHalfEven(from))
            n = RoundHalfEven(from);
        if (PageCount > 0 && n > PageCount)
            n = PageCount;
        edit->setText(QString::number(n));
    } else {
        long long n = StrToFloatDef(edit->text().toStdString(), v) ? RoundHalfEven(v)
                                                                   : Config.RangeBegin;
        if (n <= 0)
            n = 1;
        double to = 0;
        if (StrToFloatDef(edt_PageTo->text().toStdString(), to) && n > RoundHalfEven(to))
            n = RoundHalfEven(to);
        edit->setText(QString::number(n));
    }
}

// Without any columns only the general tab may be chosen. Otherwise the printer button's
// visibility follows m_pageIndex, which the caller updates only after this returns.
bool TRsSetupForm::pgMainChanging(int newIndex)
{
    if (ColumnList->count() == 0)
        return newIndex == pgMain->indexOf(pgGeneral);
    Btn_PrintSetup->setVisible(m_pageIndex != pgMain->indexOf(pgGeneral));
    return true;
}

// Toggles the check when the item text is clicked. The toggle is skipped when itemChanged just
// flagged a toggle by the user, and runs with signals blocked so it does not set that flag.
void TRsSetupForm::ColumnListClick(QListWidgetItem *item)
{
    if (ClickFromCheck) {
        ClickFromCheck = false;
        return;
    }
    if (!item)
        return;
    const QSignalBlocker block(ColumnList);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TRsSetupForm::btnSelAllClick()
{
    const QSignalBlocker block(ColumnList);
    for (int i = 0; i < ColumnList->count(); ++i)
        ColumnList->item(i)->setCheckState(Qt::Checked);
}

void TRsSetupForm::btnUnSelAllClick()
{
    const QSignalBlocker block(ColumnList);
    for (int i = 0; i < ColumnList->count(); ++i)
        ColumnList->item(i)->setCheckState(Qt::Unchecked);
}

// When the column tab has entries, at least one must stay checked; otherwise the dialog stays
// open.
void TRsSetupForm::Btn_OKClick()
{
    if (ColumnList->count() > 0) {
        bool any = false;
        for (int i = 0; i < ColumnList->count(); ++i)
            any = any || ColumnList->item(i)->checkState() == Qt::Checked;
        if (!any) {
            QMessageBox::information(this, QStringLiteral("提示"),
                                     QStringLiteral("请至少选择一个可以显示的列!"));
            return;
        }
    }
    accept();
}

void TRsSetupForm::setCustomVisible(bool visible)
{
    m_customVisible = visible;
    pgMain->setTabVisible(pgMain->indexOf(pgCustom), visible);
}

// Returns false with a message in answer when no printer is installed or saving fails. Otherwise
// answer is "0" after a successful save or "1" after cancel, and the result is true. Non-zero
// copies and scale override the stored ones. page 1 opens on the column tab when columns exist.
bool GenerateSetup(const std::string &setupFile, const std::string &configFile, int pageCount,
                   int copies, int scale, bool fromPreview, TPrintConfig &config,
                   std::string &answer, int page, QWidget *parent)
{
    if (RPDev().printers().empty()) {
        answer = "请先安装打印机!";
        return false;
    }
    TPrintConfig local;
    std::string err;
    if (!GetSetupConfig(setupFile, configFile, local, err))
        return false;
    if (copies != 0)
        local.Copies = copies;
    if (scale != 0)
        local.Scale = scale;
    TRsSetupForm form(parent);
    form.FromPreview = fromPreview;
    form.InitFormSetup(local, pageCount);
    // Runs after InitFormSetup so its forced values win over the loaded config.
    form.CheckPositionSet(configFile);
    form.ReadColSetup(configFile);
    const bool custom = form.ColumnList->count() > 0;
    if (page == 1 && custom) {
        form.pgMain->setCurrentWidget(form.pgCustom);
        form.Btn_PrintSetup->setVisible(false);
    } else {
        form.pgMain->setCurrentWidget(form.pgGeneral);
        form.Btn_PrintSetup->setVisible(true);
    }
    if (form.exec() == QDialog::Accepted) {
        std::string saveErr;
        const bool saved = form.SaveSetupConfig(setupFile, configFile, saveErr) &&
                           form.WriteColSetup(configFile);
        // Set even when saving failed. Config then still holds the values from before the save
        // attempt, because SaveSetupConfig only replaces it after a successful write.
        config = form.Config;
        if (!saved) {
            answer = saveErr.empty() ? "保存页面设置失败!" : saveErr;
            return false;
        }
        answer = "0";
        return true;
    }
    answer = "1";
    return true;
}

} // namespace qelv::pressa
