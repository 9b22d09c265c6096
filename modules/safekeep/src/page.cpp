// The page "数据备份与恢复".

#include "qelv/core/guard.h"
#include "qelv/core/paths.h"
#include "qelv/core/qtext.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/keystone/log.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/safekeep/dbbackuprestore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tolvarui/progressunit.h"
#include "qelv/veltra/stylehelper.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltrabutton.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QAction>
#include <QButtonGroup>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QToolBar>

#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace qelv::safekeep {

namespace fs = std::filesystem;
namespace sy = qelv::switchyard;
namespace ps = qelv::paramstore;
namespace pu = qelv::tolvar::f_ProgressUnit;

namespace {

// The first entry of both combo boxes, so index 0 always means nothing chosen and the handlers map
// index i to list entry i - 1.
constexpr const char *kChoose = "--请选择--";
constexpr const char *kDeviceType = "本地磁盘/网络共享目录";
// Before the reason when the sub-application cannot be brought back on the restored database.
const std::string kReloadFailed = "数据已经恢复，但重新载入当前子系统时出错：";

// The coded messages of the page.
enum : int {
    // Message codes passed to ParleyMsg; the texts they show are looked up by code.
    kNoConnections = 109001,
    kNoSystem = 109002,
    kNoConnection = 109003,
    kNoFolder = 109005,
    kFileExists = 109006,
    kBackupDone = 109010,
    kNoRestoreFile = 109013,
    kWrongBackup = 109016,
    kRestoreDone = 109017,
};

// Shows a coded message with its parameter text and ignores the answer; handlers that need the
// answer call ParleyMsg directly.
void tell(int code, const std::string &params = {})
{
    sy::ParleyMsg(code, params, 0);
}

// A label and a control side by side.
QWidget *labelled(QWidget *parent, const char *text, QWidget *control)
{
    // The control is re-parented into the box and takes stretch 1, so it gets the width the label
    // leaves.
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QString::fromUtf8(text), box));
    control->setParent(box);
    row->addWidget(control, 1);
    return box;
}

// The copy off the window's thread, in the progress window with the wait cursor and its gauge
// busy (the copy is one snapshot: nothing to count): a large database takes a while. False when
// another step runs and nothing was done.
bool runStep(const char *caption, const char *text, const std::function<void()> &copy)
{
    // The message text is set before the copy runs so the progress window can show it. The
    // function returns false without calling copy when RunStep refuses because another step is
    // running.
    return pu::RunStep(caption, [&] {
        ps::gsPCurrentMsg = std::string(text);
        copy();
    });
}

// Gives the owner write permission to a file this process owns.
void clearReadOnly(const std::string &file)
{
    struct stat s
    {};
    // Files owned by another user are left as they are, and a failed chmod is ignored; the later
    // copy then reports its own error.
    if (::stat(file.c_str(), &s) == 0 && s.st_uid == ::geteuid())
        ::chmod(file.c_str(), (s.st_mode & 07777) | S_IWUSR);
}

} // namespace

Tfrm_DbBackupRestoreInner::Tfrm_DbBackupRestoreInner(QWidget *parent)
    : Tfrm_Custom(parent, "Tfrm_DbBackupRestoreInner")
{
    setObjectName(QStringLiteral("frm_DbBackupRestoreInner"));
    setWindowTitle(QStringLiteral("数据备份与恢复"));

    // The same action starts both operations; pcMainChange and showEvent switch its caption
    // between backup and restore.
    tBtnOK = ModuleToolbar->addAction(QStringLiteral("备份"));
    tBtnOK->setObjectName(QStringLiteral("tBtnOK"));
    tBtnClose = ModuleToolbar->addAction(QStringLiteral("关闭"));
    tBtnClose->setObjectName(QStringLiteral("tBtnClose"));

    auto *pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setAutoFillBackground(true);
    auto *main = new QVBoxLayout(pnlMain);
    main->setContentsMargins(16, 12, 16, 12);
    main->setSpacing(10);
    contentLayout()->addWidget(pnlMain, 1);

    auto *top = new QHBoxLayout;
    cbSystemName = new veltra::TVeltraComboBox;
    cbSystemName->setObjectName(QStringLiteral("cbSystemName"));
    cbSystemName->setMinimumWidth(180);
    cbDBConnName = new veltra::TVeltraComboBox;
    cbDBConnName->setObjectName(QStringLiteral("cbDBConnName"));
    cbDBConnName->setMinimumWidth(180);
    top->addWidget(labelled(pnlMain, "系统名称：", cbSystemName));
    top->addSpacing(24);
    top->addWidget(labelled(pnlMain, "数据库连接名：", cbDBConnName));
    top->addStretch(1);
    main->addLayout(top);
    // A hidden list parallel to cbSystemName without its placeholder: system name item i + 1 has
    // its code at item i here.
    cbSystemCode = new QComboBox(pnlMain);
    cbSystemCode->setObjectName(QStringLiteral("cbSystemCode"));
    cbSystemCode->hide();

    pcMain = new veltra::TVeltraPageControl(pnlMain);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    pcMain->setMinimumHeight(200);
    main->addWidget(pcMain, 1);
    tsBackup = new veltra::TVeltraTabSheet(pcMain);
    tsBackup->setObjectName(QStringLiteral("tsBackup"));
    tsBackup->SetPageControl(pcMain);
    tsBackup->SetCaption(QStringLiteral("备份设置"));
    tsRestore = new veltra::TVeltraTabSheet(pcMain);
    tsRestore->setObjectName(QStringLiteral("tsRestore"));
    tsRestore->SetPageControl(pcMain);
    tsRestore->SetCaption(QStringLiteral("恢复设置"));

    // Backup tab.
    rbDefaultPath = new veltra::TVeltraRadioButton(tsBackup);
    rbDefaultPath->setObjectName(QStringLiteral("rbDefaultPath"));
    rbDefaultPath->setText(QStringLiteral("备份到默认路径"));
    rbDefaultPath->setGeometry(24, 20, 200, 20);
    rbSelectPath = new veltra::TVeltraRadioButton(tsBackup);
    rbSelectPath->setObjectName(QStringLiteral("rbSelectPath"));
    rbSelectPath->setText(QStringLiteral("备份到选择路径"));
    rbSelectPath->setGeometry(24, 50, 200, 20);
    edtBackupPath = new veltra::TVeltaEdit(tsBackup);
    edtBackupPath->setObjectName(QStringLiteral("edtBackupPath"));
    edtBackupPath->setGeometry(44, 78, 400, 21);
    btnSelectPath = new veltra::TVeltraButton(tsBackup);
    btnSelectPath->setObjectName(QStringLiteral("btnSelectPath"));
    btnSelectPath->SetCaption(QStringLiteral("选择.."));
    btnSelectPath->setGeometry(452, 77, 60, 23);
    auto *backupGroup = new QButtonGroup(tsBackup);
    backupGroup->addButton(rbDefaultPath);
    backupGroup->addButton(rbSelectPath);
    rbDefaultPath->setChecked(true);

    // Restore tab.
    auto *lblSource = new QLabel(QStringLiteral("恢复来源："), tsRestore);
    lblSource->setGeometry(24, 20, 80, 20);
    rbBackupRecord = new veltra::TVeltraRadioButton(tsRestore);
    rbBackupRecord->setObjectName(QStringLiteral("rbBackupRecord"));
    rbBackupRecord->setText(QStringLiteral("备份记录"));
    rbBackupRecord->setGeometry(104, 20, 100, 20);
    rbBackupFile = new veltra::TVeltraRadioButton(tsRestore);
    rbBackupFile->setObjectName(QStringLiteral("rbBackupFile"));
    rbBackupFile->setText(QStringLiteral("备份文件"));
    rbBackupFile->setGeometry(214, 20, 100, 20);
    auto *restoreGroup = new QButtonGroup(tsRestore);
    restoreGroup->addButton(rbBackupRecord);
    restoreGroup->addButton(rbBackupFile);
    rbBackupRecord->setChecked(true);
    edtRestoreFile = new veltra::TVeltaEdit(tsRestore);
    edtRestoreFile->setObjectName(QStringLiteral("edtRestoreFile"));
    edtRestoreFile->setReadOnly(true);
    edtRestoreFile->setGeometry(44, 50, 400, 21);
    btnSelectFile = new veltra::TVeltraButton(tsRestore);
    btnSelectFile->setObjectName(QStringLiteral("btnSelectFile"));
    btnSelectFile->SetCaption(QStringLiteral("选择.."));
    btnSelectFile->setGeometry(452, 49, 60, 23);
    auto *lblTime = new QLabel(QStringLiteral("备份时间："), tsRestore);
    lblTime->setGeometry(44, 84, 80, 20);
    lblBackupTime = new QLabel(QString::fromUtf8(kNoTime), tsRestore);
    lblBackupTime->setObjectName(QStringLiteral("lblBackupTime"));
    lblBackupTime->setGeometry(124, 84, 320, 20);
    auto *lblDevice = new QLabel(QStringLiteral("设备类型："), tsRestore);
    lblDevice->setGeometry(44, 110, 80, 20);
    lblDeviceType = new QLabel(QString::fromUtf8(kNoTime), tsRestore);
    lblDeviceType->setObjectName(QStringLiteral("lblDeviceType"));
    lblDeviceType->setGeometry(124, 110, 320, 20);

    // The state and the system list.
    QPalette pal = pnlMain->palette();
    pal.setColor(QPalette::Window, veltra::toQColor(sy::gclModuleBackColor()));
    pnlMain->setPalette(pal);
    // Starts as the current sub-application's code; cbSystemNameChange replaces it when the
    // operator picks a system.
    sy::GetCurSubAppCode(CurSysCode);
    cbSystemName->addItem(QString::fromUtf8(kChoose));
    // The shell, when present, takes the first row after the placeholder, ahead of the enabled
    // sub-applications.
    if (keystone::TSubAppInfo *shell = sy::GetMainFrameInfo()) {
        cbSystemName->addItem(q(shell->SUBAPPNAME));
        cbSystemCode->addItem(q(shell->SUBAPPCODE));
    }
    std::vector<std::string> codes;
    sy::GetEnabledSubAppCodeList(codes);
    for (const auto &code : codes) {
        const keystone::TSubAppInfo *info = sy::GetpSubAppInfo(code);
        cbSystemCode->addItem(q(code));
        // A code without sub-application info is listed under the code itself, so both lists keep
        // the same length.
        cbSystemName->addItem(info ? q(info->SUBAPPNAME) : q(code));
    }
    cbSystemName->setCurrentIndex(0);
    // Default-path mode is checked at start, so the folder is shown but cannot be edited until the
    // operator picks a chosen path.
    edtBackupPath->setText(q(DefaultFolder()));
    edtBackupPath->setEnabled(false);
    btnSelectPath->SetEnabled(false);
    // Stays disabled until a connection is chosen, because both ways of picking a restore file
    // need ConName.
    btnSelectFile->SetEnabled(false);

    // Wraps each handler in guarded under its name, so an exception in one click is caught and
    // attributed to it.
    auto on = [this](const char *where, void (Tfrm_DbBackupRestoreInner::*handler)()) {
        return [this, where, handler] { guarded(where, [&] { (this->*handler)(); }); };
    };
    connect(tBtnOK, &QAction::triggered, this,
            on("tBtnOKClick", &Tfrm_DbBackupRestoreInner::tBtnOKClick));
    connect(tBtnClose, &QAction::triggered, this, [this] { close(); });
    // activated fires only on the operator's choice, not on setCurrentIndex; that is why
    // cbSystemNameChange calls cbDBConnNameChange itself.
    connect(cbSystemName, qOverload<int>(&QComboBox::activated), this,
            on("cbSystemNameChange", &Tfrm_DbBackupRestoreInner::cbSystemNameChange));
    connect(cbDBConnName, qOverload<int>(&QComboBox::activated), this,
            on("cbDBConnNameChange", &Tfrm_DbBackupRestoreInner::cbDBConnNameChange));
    connect(pcMain, &veltra::TVeltraPageControl::Change, this,
            on("pcMainChange", &Tfrm_DbBackupRestoreInner::pcMainChange));
    connect(rbDefaultPath, &QRadioButton::clicked, this,
            on("rbDefaultPathClick", &Tfrm_DbBackupRestoreInner::rbBackupPathClick));
    connect(rbSelectPath, &QRadioButton::clicked, this,
            on("rbSelectPathClick", &Tfrm_DbBackupRestoreInner::rbBackupPathClick));
    connect(btnSelectPath, &veltra::TVeltraButton::OnClick, this,
            on("btnSelectPathClick", &Tfrm_DbBackupRestoreInner::btnSelectPathClick));
    connect(btnSelectFile, &veltra::TVeltraButton::OnClick, this,
            on("btnSelectFileClick", &Tfrm_DbBackupRestoreInner::btnSelectFileClick));
    // Runs again here because the base may call ApplySkin before the tabs exist, when the override
    // returns early.
    ApplySkin();
    HookInputMethod();
}

Tfrm_DbBackupRestoreInner::~Tfrm_DbBackupRestoreInner() = default;

void Tfrm_DbBackupRestoreInner::ApplySkin()
{
    Tfrm_Custom::ApplySkin();
    if (!tsBackup || !tsRestore)
        return; // called by the base while the page's controls are not made yet
    // Radio buttons take their tab sheet's colour as background, so they blend into the sheet
    // after a skin change.
    for (auto *sheet : {tsBackup, tsRestore}) {
        for (auto *radio : sheet->findChildren<veltra::TVeltraRadioButton *>()) {
            QPalette pal = radio->palette();
            pal.setColor(radio->backgroundRole(), veltra::toQColor(sheet->Color()));
            radio->setPalette(pal);
        }
    }
}

std::string Tfrm_DbBackupRestoreInner::DefaultFolder() const
{
    return path::withSlash(AppPath) + kBackupFolder;
}

void Tfrm_DbBackupRestoreInner::showEvent(QShowEvent *e)
{
    Tfrm_Custom::showEvent(e);
    // A show from the program, not from the window system, starts on the backup tab with the
    // matching caption.
    if (!e->spontaneous()) {
        pcMain->SetActivePage(tsBackup);
        tBtnOK->setText(QStringLiteral("备份"));
    }
}

void Tfrm_DbBackupRestoreInner::pcMainChange()
{
    tBtnOK->setText(pcMain->ActivePage() == tsRestore ? QStringLiteral("恢复")
                                                      : QStringLiteral("备份"));
}

void Tfrm_DbBackupRestoreInner::cbSystemNameChange()
{
    cbDBConnName->clear();
    cbDBConnName->addItem(QString::fromUtf8(kChoose));
    // All connection state is cleared first, so a connection of the previous system can never be
    // backed up or restored under the new one.
    ConNames.clear();
    ConDisplays.clear();
    ConTypes.clear();
    ConPaths.clear();
    ConName.clear();
    ConType.clear();
    ConPath.clear();
    const int index = cbSystemName->currentIndex();
    // Choosing the placeholder leaves CurSysCode unchanged and the connection list empty.
    if (index > 0 && index - 1 < cbSystemCode->count()) {
        CurSysCode = cbSystemCode->itemText(index - 1).toStdString();
        std::string err;
        // If loading fails, the four lists are cleared again in case they were partly filled, so
        // they stay aligned with the combo box.
        if (sy::GetADOConNamePath(CurSysCode, ConNames, ConDisplays, ConTypes, ConPaths, err)) {
            for (const auto &d : ConDisplays)
                cbDBConnName->addItem(q(d));
            // A system with one connection selects it at once and runs the connection handler,
            // since activated does not fire for this change.
            if (ConNames.size() == 1) {
                cbDBConnName->setCurrentIndex(1);
                cbDBConnNameChange();
            } else {
                cbDBConnName->setCurrentIndex(0);
            }
        } else {
            ConNames.clear();
            ConDisplays.clear();
            ConTypes.clear();
            ConPaths.clear();
        }
    }
    btnSelectFile->SetEnabled(cbDBConnName->currentIndex() > 0);
}

void Tfrm_DbBackupRestoreInner::cbDBConnNameChange()
{
    const int index = cbDBConnName->currentIndex();
    // The bound keeps a combo box and lists that disagree from indexing past the end; the
    // placeholder keeps the previous values but disables file selection.
    if (index > 0 && std::size_t(index) <= ConNames.size()) {
        ConName = ConNames[std::size_t(index) - 1];
        ConType = ConTypes[std::size_t(index) - 1];
        ConPath = ConPaths[std::size_t(index) - 1];
    }
    btnSelectFile->SetEnabled(index > 0);
}

void Tfrm_DbBackupRestoreInner::rbBackupPathClick()
{
    // Both radio buttons lead here; going back to the default path also drops whatever folder was
    // typed or picked.
    const bool chosen = rbSelectPath->isChecked();
    if (!chosen)
        edtBackupPath->setText(q(DefaultFolder()));
    edtBackupPath->setEnabled(chosen);
    btnSelectPath->SetEnabled(chosen);
}

void Tfrm_DbBackupRestoreInner::btnSelectPathClick()
{
    std::error_code ec;
    // The default folder is created first so the folder dialog can open in it; its text changes
    // only when a folder is accepted.
    fs::create_directories(DefaultFolder(), ec);
    std::string folder;
    if (SelectFolder("数据备份", DefaultFolder(), folder, this))
        edtBackupPath->setText(q(folder));
}

void Tfrm_DbBackupRestoreInner::btnSelectFileClick()
{
    // Checked again because the click can arrive while the button is disabled.
    if (!btnSelectFile->Enabled())
        return;
    std::string file;
    if (rbBackupRecord->isChecked()) {
        std::string name;
        // Record mode picks only a file name, which is then looked for in the default backup
        // folder.
        if (!SelectRestoreFile(ConName, name, this))
            return;
        file = path::withSlash(DefaultFolder()) + name;
    } else {
        // The first filter lists .mdb files whose names contain the connection name; the others
        // list all .mdb files or every file.
        const QString filters = QStringLiteral("该连接对应的备份文件 (*%1*.mdb);;数据备份文件 "
                                               "(*.mdb);;所有文件 (*)")
                                    .arg(q(ConName));
        const QString chosen = QFileDialog::getOpenFileName(this,
                                                            QStringLiteral("选择数据备份文件"),
                                                            q(DefaultFolder()), filters, nullptr,
                                                            QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty())
            return;
        file = chosen.toStdString();
    }
    SetRestoreFile(file);
}

void Tfrm_DbBackupRestoreInner::SetRestoreFile(const std::string &file)
{
    edtRestoreFile->setText(q(file));
    // Without a readable stamp, both labels show the no-time text.
    const std::string time = BackupTimeOf(file);
    lblBackupTime->setText(time.empty() ? QString::fromUtf8(kNoTime) : q(time));
    lblDeviceType->setText(QString::fromUtf8(time.empty() ? kNoTime : kDeviceType));
}

void Tfrm_DbBackupRestoreInner::tBtnOKClick()
{
    if (pcMain->ActivePage() == tsRestore)
        DoRestore();
    else
        DoBackup();
}

void Tfrm_DbBackupRestoreInner::DoBackup()
{
    // The checks run in order: connections listed, system chosen, connection chosen, then a folder
    // that exists.
    if (cbDBConnName->count() == 0)
        return tell(kNoConnections);
    if (cbSystemName->currentIndex() <= 0)
        return tell(kNoSystem);
    if (cbDBConnName->currentIndex() <= 0)
        return tell(kNoConnection);
    std::error_code ec;
    // Only the default folder is created on demand; a chosen folder must already exist.
    if (rbDefaultPath->isChecked())
        fs::create_directories(DefaultFolder(), ec);
    const std::string folder = path::fromConfig(edtBackupPath->text().toStdString());
    if (folder.empty() || !fs::is_directory(folder, ec))
        return tell(kNoFolder);
    const std::string name = BackupFileName(CurSysCode, ConName, DateTime::now());
    const std::string file = path::withSlash(folder) + name;
    // A name can repeat only within one second. Answer 2 cancels, answer 1 first clears the
    // read-only bit, and any other answer goes on without clearing it.
    if (fs::exists(file, ec)) {
        const int answer = sy::ParleyMsg(kFileExists, name, 0);
        if (answer == 2)
            return;
        if (answer == 1)
            clearReadOnly(file);
    }
    // Only embedded types are copied; other types are refused after the name checks, with a
    // message and a log entry.
    if (!IsEmbeddedType(ConType)) {
        sy::ParleyMsg(sy::kParleyFreeText, msg::kTypeRefused, 0);
        keystone::Error("0", msg::kTypeRefusedLog);
        return;
    }
    std::string err;
    bool ok = false;
    // False means another step was running and nothing was copied, so nothing is reported.
    if (!runStep("数据备份", "系统正在进行数据备份操作，请稍等...",
                 [&] { ok = CopyDbToBackup(ConName, ConPath, file, err); }))
        return;
    if (!ok)
        return tell(sy::kParleyFreeText, err);
    tell(kBackupDone);
    keystone::Info("1", ConName + "数据备份操作已顺利完成！");
}

bool Tfrm_DbBackupRestoreInner::ConfirmRestore(const std::string &file)
{
    const std::string time = BackupTimeOf(file);
    // The message names the connection as the combo box shows it, falling back to ConName when
    // that text is blank.
    const QString shown = cbDBConnName->currentText().trimmed();
    const std::string what = shown.isEmpty() ? ConName : shown.toStdString();
    // Only answer 1 confirms; any other answer cancels the restore.
    return sy::ParleyMsg(sy::kParleyFreeText,
                         "恢复将用" +
                             (time.empty() ? std::string() : "备份时间为[" + time + "]的") +
                             "备份文件[" + path::baseName(file) + "]替换[" + what +
                             "]的当前数据，备份之后录入和修改的数据都将丢失。\n确定要恢复吗？",
                         1) == 1;
}

void Tfrm_DbBackupRestoreInner::DoRestore()
{
    if (cbDBConnName->count() == 0)
        return tell(kNoConnections);
    if (cbSystemName->currentIndex() <= 0) {
        tell(kNoSystem);
        keystone::Info("0", "请选择一个系统进行恢复！");
        return;
    }
    if (cbDBConnName->currentIndex() <= 0)
        return tell(kNoConnection);
    const std::string file = edtRestoreFile->text().toStdString();
    if (file.empty())
        return tell(rbBackupRecord->isChecked() ? kNoConnections : kNoRestoreFile);
    // The file name must carry the chosen system code and connection; a backup of another system
    // or connection is refused before anything is closed.
    if (!BackupNameFits(path::baseName(file), CurSysCode, ConName))
        return tell(kWrongBackup);
    // The current sub-application shows and reads the restored file afterwards: its pages close
    // first. This page stays: its own code, else the code of the active tab, which is this
    // page's.
    std::string current;
    sy::GetCurSubAppCode(current);
    // Only a restore of the current sub-application's database needs its pages closed and the
    // sub-application reloaded afterwards.
    const bool reloads = current == CurSysCode;
    const std::string keep = FuncCode.empty() ? sy::GetCurFuncCode() : FuncCode;
    // The live file is overwritten: nothing happens before the operator has said so, and
    // before the pages that show its rows have let go of what they hold unsaved.
    if (IsEmbeddedType(ConType) &&
        (!ConfirmRestore(file) || (reloads && !ClosePagesBeforeRestore(keep))))
        return;
    // A database type that is not copied is refused here as the backup refuses it.
    if (!IsEmbeddedType(ConType)) {
        sy::ParleyMsg(sy::kParleyFreeText, msg::kTypeRefused, 0);
        keystone::Error("0", msg::kTypeRefusedLog);
        return;
    }
    std::string err;
    bool ok = false;
    // RestoreDbFromBackup closes and reopens the connection itself; the page only reports its
    // result.
    if (!runStep("数据恢复", "系统正在进行数据恢复操作，请稍等...",
                 [&] { ok = RestoreDbFromBackup(AppPath, ConName, ConPath, file, err); }))
        return;
    if (!ok)
        return tell(sy::kParleyFreeText, err);
    tell(kRestoreDone);
    keystone::Info("1", ConName + "数据恢复操作已顺利完成！");
    std::string reason;
    // A failed reload is reported with its reason, but the restored data stays in place.
    if (reloads && !ReloadCurrentSubApp(keep, reason))
        tell(sy::kParleyFreeText, kReloadFailed + reason);
}

} // namespace qelv::safekeep
