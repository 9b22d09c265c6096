#pragma once

// The page "数据备份与恢复" and its two dialogs: the folder picker and the restore chooser.
//
// The page backs up the embedded database of a connection of the shell or of an enabled
// sub-application into a backup folder and restores such a backup over it (see engine.h for
// the copy and the restore). Its messages are coded messages of the module services; its
// failures are also logged. Everything runs on the GUI thread; a copy blocks it while the
// status window shows.

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/safekeep/engine.h"
#include "qelv/safekeep/global.h"

#include <string>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QTreeView;
class QTreeWidget;

namespace qelv::veltra {
class TModalSpeedButton;
class TVeltaEdit;
class TVeltraButton;
class TVeltraComboBox;
class TVeltraPageControl;
class TVeltraRadioButton;
class TVeltraTabSheet;
} // namespace qelv::veltra

namespace qelv::safekeep {

// The folder picker "选择目录": a tree of the file system from "/" (the home folder shown
// first) and the chosen folder in a read-only edit. "确定" is enabled only for an absolute,
// existing folder with free bytes; Esc and "取消" cancel.
class QELV_SAFEKEEP_EXPORT Tfrm_SelectFileFolder : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    explicit Tfrm_SelectFileFolder(QWidget *parent = nullptr);

    // The folder shown at the start (validated: empty when it does not exist).
    void SetFolder(const std::string &folder);
    // The chosen folder, ending with "/".
    std::string Folder() const;
    // The rule of "确定".
    static bool CanConfirm(const std::string &folder);

    QLabel *lblFolder;
    veltra::TVeltaEdit *edtFolder;
    QTreeView *tvFolders;
    QFileSystemModel *fsModel;
    veltra::TModalSpeedButton *sBtnOK;

private:
    void folderChosen(const QString &folder);
    void sBtnOKClick();
};

// Shows the folder picker with a business caption on an initial folder; true when the operator
// confirms, with the folder ending with "/".
QELV_SAFEKEEP_EXPORT bool SelectFolder(const std::string &businessCaption,
                                       const std::string &initialFolder, std::string &folder,
                                       QWidget *parent = nullptr);

// The restore chooser "数据恢复": the backups of one connection in the default backup folder
// (system, connection display, time); a double click or "确定" on a row confirms it.
class QELV_SAFEKEEP_EXPORT Tfrm_SelectRestoreFile : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    explicit Tfrm_SelectRestoreFile(QWidget *parent = nullptr);

    // Lists the records of folder for the connection and focuses the first row.
    void Load(const std::string &folder, const std::string &conName);
    // The confirmed record's file name (without folder).
    const std::string &FileName() const { return m_fileName; }

    QLabel *lblPrompt;
    QTreeWidget *lvRecords;
    veltra::TModalSpeedButton *sBtnOK;

private:
    void sBtnOKClick();

    std::vector<TBackupRecord> m_records;
    std::string m_fileName;
};

// Shows the restore chooser for the connection over the application's default backup folder;
// true when the operator confirms a record, with its file name (without folder).
QELV_SAFEKEEP_EXPORT bool SelectRestoreFile(const std::string &conName, std::string &fileName,
                                            QWidget *parent = nullptr);

// After a restore of the current sub-application's database: the business pages other than the
// one of keepCode close, and the sub-application's view module is run again as when the
// sub-application is entered (InitSubApp, whose start-up reads its globals from the restored
// file, then ShowFrmView, which fills its main page again). Nothing is done for the shell's own
// entry. False with the module's reason when it cannot be loaded or refuses.
QELV_SAFEKEEP_EXPORT bool ReloadCurrentSubApp(const std::string &keepCode, std::string &reason);
// Before such a restore: the same pages close first, each asked about unsaved edits (保存 /
// 不保存 / 取消) as when the program quits, from the last tab down, before any closes. False
// when one stays open (取消, or a save that failed): the pages before it are not asked, every
// page stays and the restore must not go on. True at once for the shell's own entry.
QELV_SAFEKEEP_EXPORT bool ClosePagesBeforeRestore(const std::string &keepCode);

// The page. Backup tab: to the default folder (application folder + "DataBackup") or to a
// chosen one. Restore tab: from a backup record of the chooser or from any file.
class QELV_SAFEKEEP_EXPORT Tfrm_DbBackupRestoreInner : public hostedforms::Tfrm_Custom
{
    Q_OBJECT
public:
    explicit Tfrm_DbBackupRestoreInner(QWidget *parent = nullptr);
    ~Tfrm_DbBackupRestoreInner() override;

    QAction *tBtnOK = nullptr;
    QAction *tBtnClose = nullptr;
    veltra::TVeltraComboBox *cbSystemName = nullptr;
    veltra::TVeltraComboBox *cbDBConnName = nullptr;
    QComboBox *cbSystemCode = nullptr; // hidden: the codes of cbSystemName's items from 1 on
    veltra::TVeltraPageControl *pcMain = nullptr;
    veltra::TVeltraTabSheet *tsBackup = nullptr;
    veltra::TVeltraTabSheet *tsRestore = nullptr;
    veltra::TVeltraRadioButton *rbDefaultPath = nullptr;
    veltra::TVeltraRadioButton *rbSelectPath = nullptr;
    veltra::TVeltaEdit *edtBackupPath = nullptr;
    veltra::TVeltraButton *btnSelectPath = nullptr;
    veltra::TVeltraRadioButton *rbBackupRecord = nullptr;
    veltra::TVeltraRadioButton *rbBackupFile = nullptr;
    veltra::TVeltaEdit *edtRestoreFile = nullptr;
    veltra::TVeltraButton *btnSelectFile = nullptr;
    QLabel *lblBackupTime = nullptr;
    QLabel *lblDeviceType = nullptr;

    // The state the page keeps for the chosen system and connection.
    std::string CurSysCode;
    std::vector<std::string> ConNames, ConDisplays, ConTypes, ConPaths;
    std::string ConName, ConType, ConPath;

    // The handlers (also called by tests).
    void cbSystemNameChange();
    void cbDBConnNameChange();
    void pcMainChange();
    void rbBackupPathClick();
    void btnSelectPathClick();
    void btnSelectFileClick();
    void tBtnOKClick();
    void DoBackup();
    void DoRestore();
    // Asks before the live database is replaced, naming the backup's time and file and what
    // is lost; true for yes.
    bool ConfirmRestore(const std::string &file);

    // The default backup folder (application folder + "DataBackup").
    std::string DefaultFolder() const;
    // Puts a chosen restore file into the edit and shows its time and device type.
    void SetRestoreFile(const std::string &file);

    // The base's skin, then the radio buttons in the colour of their tab sheet.
    void ApplySkin() override;

protected:
    void showEvent(QShowEvent *e) override;
};

} // namespace qelv::safekeep
