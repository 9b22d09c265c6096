// The folder picker and the restore chooser.

#include "qelv/core/guard.h"
#include "qelv/core/paths.h"
#include "qelv/core/qtext.h"
#include "qelv/safekeep/dbbackuprestore.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QTreeWidget>

#include <filesystem>

namespace qelv::safekeep {

namespace sy = qelv::switchyard;

namespace {

// The confirm button at the left of the close button, which becomes "取消".
veltra::TModalSpeedButton *okButton(hostedforms::Tfrm_CustomDlg *dlg)
{
    // Two 67-wide buttons plus a 20-pixel margin from the right; for a 400-wide form, x = 400 −
    // 134 − 20 = 246, and it sits 30 pixels above the bottom.
    auto *ok = new veltra::TModalSpeedButton(dlg);
    ok->setObjectName(QStringLiteral("sBtnOK"));
    ok->SetCaption(QStringLiteral("确定"));
    ok->setGeometry(dlg->width() - 2 * 67 - 20, dlg->height() - 30, 67, 22);
    // The close button is turned into a cancel that rejects, so exec returns Rejected for it as
    // well as for Esc.
    dlg->sBtnClose->SetCaption(QStringLiteral("取消"));
    QObject::connect(dlg->sBtnClose, &veltra::TModalSpeedButton::OnClick, dlg,
                     [dlg] { dlg->reject(); });
    return ok;
}

} // namespace

// ---- Tfrm_SelectFileFolder ---------------------------------------------------------------

Tfrm_SelectFileFolder::Tfrm_SelectFileFolder(QWidget *parent)
    : Tfrm_CustomDlg(parent, "Tfrm_SelectFileFolder")
{
    setObjectName(QStringLiteral("frm_SelectFileFolder"));
    SetCaptions(QStringLiteral("选择目录"), QString());
    lblFolder = new QLabel(QStringLiteral("选定的目录："), this);
    lblFolder->setGeometry(12, 46, 80, 20);
    edtFolder = new veltra::TVeltaEdit(this);
    edtFolder->setObjectName(QStringLiteral("edtFolder"));
    edtFolder->setReadOnly(true);
    edtFolder->setGeometry(92, 45, width() - 104, 21);
    fsModel = new QFileSystemModel(this);
    // Only folders and drive roots are listed, without "." and "..", so a file can never become
    // the current item.
    fsModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    fsModel->setRootPath(QStringLiteral("/"));
    tvFolders = new QTreeView(this);
    tvFolders->setObjectName(QStringLiteral("tvFolders"));
    tvFolders->setModel(fsModel);
    // Keeps just the name column; the model's size, type and date columns are hidden.
    for (int c = 1; c < fsModel->columnCount(); ++c)
        tvFolders->hideColumn(c);
    tvFolders->header()->hide();
    tvFolders->setRootIndex(fsModel->index(QStringLiteral("/")));
    tvFolders->setGeometry(12, 72, width() - 24, height() - 72 - 48);
    sBtnOK = okButton(this);
    // Stays disabled until a chosen folder passes CanConfirm.
    sBtnOK->setEnabled(false);

    // currentChanged fires for keyboard moves as well as clicks, so every move validates the
    // folder again.
    connect(tvFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                guarded("Tfrm_SelectFileFolder folder",
                        [&] { folderChosen(fsModel->filePath(current)); });
            });
    connect(sBtnOK, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("Tfrm_SelectFileFolder OK", [this] { sBtnOKClick(); }); });
    // The home folder first.
    const QModelIndex home = fsModel->index(QDir::homePath());
    // When there is no index for the home folder, the tree is not scrolled.
    if (home.isValid())
        tvFolders->scrollTo(home, QAbstractItemView::PositionAtTop);
    ApplySkin();
    HookInputMethod();
}

bool Tfrm_SelectFileFolder::CanConfirm(const std::string &folder)
{
    std::error_code ec;
    const std::filesystem::path p(folder);
    // The absolute test comes first, so relative text never reaches the file system; the
    // error_code overload makes is_directory return false rather than throw. For example, "data/"
    // fails at once, while an existing "/tmp/" with free bytes passes.
    return p.is_absolute() && std::filesystem::is_directory(p, ec) && sy::MDiskFree(folder) > 0;
}

void Tfrm_SelectFileFolder::SetFolder(const std::string &folder)
{
    std::string valid;
    // A missing folder leaves valid empty, so folderChosen clears the edit and disables "确定".
    sy::ValidatePathName(path::fromConfig(folder), valid);
    folderChosen(q(valid));
    if (!valid.empty()) {
        // Looked up without the trailing slash, because the model's paths carry none.
        const QModelIndex index = fsModel->index(q(path::withoutSlash(valid)));
        if (index.isValid()) {
            tvFolders->setCurrentIndex(index);
            tvFolders->scrollTo(index);
        }
    }
}

void Tfrm_SelectFileFolder::folderChosen(const QString &folder)
{
    // Adds the trailing slash that Folder() promises: "/home/u" becomes "/home/u/".
    const std::string f = folder.isEmpty() ? std::string() : path::withSlash(folder.toStdString());
    edtFolder->setText(q(f));
    sBtnOK->setEnabled(!f.empty() && CanConfirm(f));
}

std::string Tfrm_SelectFileFolder::Folder() const
{
    return edtFolder->text().toStdString();
}

void Tfrm_SelectFileFolder::sBtnOKClick()
{
    // Checked again on click, because the folder may have vanished or filled up since it was
    // chosen.
    if (CanConfirm(Folder()))
        accept();
}

bool SelectFolder(const std::string &businessCaption, const std::string &initialFolder,
                  std::string &folder, QWidget *parent)
{
    auto *dlg = new Tfrm_SelectFileFolder(parent);
    // Delete-on-close is turned off so the form survives exec and Folder() can still be read; it
    // is deleted by hand afterwards.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->lbBusinessName->setText(q(businessCaption));
    dlg->SetFolder(initialFolder);
    const bool ok = dlg->exec() == QDialog::Accepted;
    if (ok)
        folder = dlg->Folder();
    delete dlg;
    return ok;
}

// ---- Tfrm_SelectRestoreFile --------------------------------------------------------------

Tfrm_SelectRestoreFile::Tfrm_SelectRestoreFile(QWidget *parent)
    : Tfrm_CustomDlg(parent, "Tfrm_SelectRestoreFile")
{
    setObjectName(QStringLiteral("frm_SelectRestoreFile"));
    SetCaptions(QStringLiteral("数据恢复"), QStringLiteral("选择备份文件"));
    lblPrompt = new QLabel(QStringLiteral("请选择一个备份记录进行恢复："), this);
    lblPrompt->setGeometry(12, 46, width() - 24, 20);
    lvRecords = new QTreeWidget(this);
    lvRecords->setObjectName(QStringLiteral("lvRecords"));
    lvRecords->setRootIsDecorated(false);
    lvRecords->setHeaderLabels(
        {QStringLiteral("系统标识"), QStringLiteral("数据库连接标识"), QStringLiteral("备份时间")});
    lvRecords->setColumnWidth(0, 130);
    lvRecords->setColumnWidth(1, 150);
    lvRecords->setGeometry(12, 70, width() - 24, height() - 70 - 48);
    sBtnOK = okButton(this);

    connect(sBtnOK, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("Tfrm_SelectRestoreFile OK", [this] { sBtnOKClick(); }); });
    connect(lvRecords, &QTreeWidget::itemDoubleClicked, this,
            [this] { guarded("Tfrm_SelectRestoreFile double click", [this] { sBtnOKClick(); }); });
    ApplySkin();
    HookInputMethod();
}

void Tfrm_SelectRestoreFile::Load(const std::string &folder, const std::string &conName)
{
    // Cleared first, so loading again replaces the rows instead of adding to them.
    lvRecords->clear();
    m_records = ListBackupRecords(folder, conName);
    for (const auto &r : m_records) {
        auto *item = new QTreeWidgetItem(lvRecords);
        item->setText(0, q(r.SystemName));
        // Every row shows the display of the requested connection name, even when a record matched
        // through its joined name rather than its piece.
        item->setText(1, q(ConnectionDisplay(conName)));
        item->setText(2, q(r.BackupTime));
    }
    // The first row is made current so "确定" works without a click.
    if (lvRecords->topLevelItemCount() > 0)
        lvRecords->setCurrentItem(lvRecords->topLevelItem(0));
}

void Tfrm_SelectRestoreFile::sBtnOKClick()
{
    // With no records the dialog just stays open.
    if (lvRecords->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem *current = lvRecords->currentItem();
    // Row numbers index m_records because Load adds exactly one item per record, in the same
    // order.
    const int row = current ? lvRecords->indexOfTopLevelItem(current) : -1;
    // When no valid row is current, focus returns to the list and the dialog stays open.
    if (row < 0 || row >= int(m_records.size())) {
        lvRecords->setFocus();
        return;
    }
    m_fileName = m_records[std::size_t(row)].FileName;
    accept();
}

bool SelectRestoreFile(const std::string &conName, std::string &fileName, QWidget *parent)
{
    auto *dlg = new Tfrm_SelectRestoreFile(parent);
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    // The folder is the application path with a slash, followed by "DataBackup".
    dlg->Load(path::withSlash(sy::GetAppPath()) + kBackupFolder, conName);
    const bool ok = dlg->exec() == QDialog::Accepted;
    if (ok)
        fileName = dlg->FileName();
    delete dlg;
    return ok;
}

} // namespace qelv::safekeep
