#pragma once

// The business pages of the withholding sub-application, docked in the shell as tabs: the
// taxpayers of the work month with their form, and the income reports as grids with a totals
// row. Each page only lays out and forwards to its book (TallyCore); it reads the work month
// from ParamStore when it is made.

#include "qelv/hostedforms/hostedforms.h"
#include "qelv/tally/reports.h"
#include "qelv/tally/taxpayers.h"
#include "qelv/tally/tallyexport.h"

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QTableView;
class QTableWidget;

namespace qelv::veltra {
class TModalSpeedButton;
}

namespace qelv::tally {

// The connection Tabula works on; after a change, the main page's and back-entry page's refresh
// exports and the exchange's declaration-change record.
QELV_TALLY_EXPORT BusinessServices StandardServices();
// Identity document types and countries from the code dictionaries.
QELV_TALLY_EXPORT TaxpayerCodes LoadTaxpayerCodes();

// An income item of the item list: its code (what a row stores) and its name.
struct QELV_TALLY_EXPORT IncomeItem
{
    std::string code;
    std::string name;
};
// The items of the item list, in its order; empty when it cannot be read (logged).
QELV_TALLY_EXPORT std::vector<IncomeItem> LoadItemList();
// The income items of the item list that no report of their own takes: the items a row of the
// non-wage report has, in the list's order.
QELV_TALLY_EXPORT std::vector<IncomeItem> LoadIncomeItems();
// How a code is shown where people read it: the code with its item's name, the code alone
// when items do not list it.
QELV_TALLY_EXPORT QString ItemText(const std::string &code, const std::vector<IncomeItem> &items);

// A docked page: a title line, a row of buttons, the page's content and a note line under it.
class QELV_TALLY_EXPORT BusinessPage : public hostedforms::Tfrm_Custom
{
    Q_OBJECT
public:
    explicit BusinessPage(QWidget *parent, const QString &title);

    QLabel *lblTitle;
    QLabel *lblNote; // read-only month and the like, in red

    // Reads the operator's choice from ParamStore again: a page that shows another month, kind
    // or declaration state, or rows of its month changed elsewhere since it read them
    // (NoteRowsChanged), reads again. A page with unsaved edits asks first (保存 / 不保存 /
    // 取消); after 取消 it asks about the same change again only when askAgain is set.
    virtual void FollowWork(bool askAgain = false);
    void BroughtForward() override;

protected:
    veltra::TModalSpeedButton *addButton(const char *name, const QString &caption);
    // The page's content (its grid), taking the room between the buttons and the note.
    void addContent(QWidget *content);
    // The month line of the title: "所得月份：2026年05月  正常".
    static QString workText(const WorkMonth &work);
    void setNote(const QString &text);

    QWidget *buttonBar;
};

class TaxpayerDialog;

class QELV_TALLY_EXPORT TaxpayerPage
    : public BusinessPage
    , public MonthPage
{
    Q_OBJECT
public:
    TaxpayerPage(QWidget *parent, BusinessServices services, WorkMonth work, TaxpayerCodes codes);

    TaxpayerBook &book() { return m_book; }

    QLineEdit *edtSearch;
    QTableWidget *tblTaxpayers;
    veltra::TModalSpeedButton *sbtnSearch;
    veltra::TModalSpeedButton *sbtnAdd;
    veltra::TModalSpeedButton *sbtnEdit;
    veltra::TModalSpeedButton *sbtnEnd;
    veltra::TModalSpeedButton *sbtnClose;

    void Reload();
    void AddClick();
    void EditClick();
    void EndClick();
    // The book's row shown in the table's row; -1 for none.
    int rowOf(int tableRow) const;
    void FollowWork(bool askAgain = false) override;

    WorkMonth shownWork() const override { return m_book.work(); }
    // It holds nothing unsaved: the form saves or is closed before anything else can run.
    bool settleBeforeTakingBack() override { return true; }
    void readAfterTakingBack() override { FollowWork(); }

private:
    void fill();
    void edit(Taxpayer t, bool isNew);

    TaxpayerBook m_book;
    std::vector<int> m_shown;
};

// The form of one taxpayer: every field with its own error line. It frees itself when it
// closes; a saved taxpayer goes to saved first.
class QELV_TALLY_EXPORT TaxpayerDialog : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    TaxpayerDialog(TaxpayerBook &book, Taxpayer t, bool isNew, QWidget *parent = nullptr,
                   Taxpayer *saved = nullptr);

    QLineEdit *edtGh;
    QLineEdit *edtXm;
    QLineEdit *edtXmyw;
    QComboBox *cboZzlx;
    QLineEdit *edtZzhm;
    QComboBox *cboGj;
    QComboBox *cboXb;
    QLineEdit *edtCsny;
    QLineEdit *edtDh;
    QLineEdit *edtZz;
    QCheckBox *chkSfgd;
    QCheckBox *chkSfyzs;
    veltra::TModalSpeedButton *sBtnSave;

    // The error line of a field ("zzhm"); null for an unknown one.
    QLabel *errorLabel(const std::string &field) const;

    void SaveClick();

private:
    Taxpayer collect() const;
    void showErrors(const std::vector<FieldError> &errors);
    void fillFromResidentId();
    // Hides the messages of fields that are right now; shows no new ones.
    void clearRightedErrors();

    TaxpayerBook &m_book;
    Taxpayer m_t;
    bool m_new;
    Taxpayer *m_saved;
    std::map<std::string, QLabel *> m_errors;
    // The resident identity number whose sex and birth date the form shows; empty for none.
    std::string m_factsOf;
};

// The grid of a report: one row per book row, then the totals row.
class QELV_TALLY_EXPORT ReportTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit ReportTableModel(ReportBook &book, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An operator's entry; a refused one shows why and changes nothing.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void reset();
    // The book column of a grid column; empty for the person columns.
    std::string columnName(int column) const;
    int personColumns() const;

    std::function<void(const std::string &)> refused;
    // The name of an identity document type (the code when not set).
    std::function<QString(const std::string &code)> idTypeName;
    // The items the item column offers and names (ReportPage::SetIncomeItems).
    std::vector<IncomeItem> items;
    // How the item column shows a code: the code with its item's name, the code alone when the
    // items do not list it.
    QString itemText(const std::string &code) const;

private:
    ReportBook &m_book;
};

class QELV_TALLY_EXPORT ReportPage
    : public BusinessPage
    , public MonthPage
{
    Q_OBJECT
public:
    ReportPage(QWidget *parent, const ReportKind &kind, BusinessServices services, WorkMonth work,
               FormulaBook formulas);
    // The grid goes before the book it shows.
    ~ReportPage() override;

    ReportBook &book() { return m_book; }
    ReportTableModel *model() { return m_model; }
    // The items the item column shows beside their codes and offers to pick from; without
    // them the code is typed.
    void SetIncomeItems(std::vector<IncomeItem> items);

    // The rows; the totals row (the model's last) is in tblTotals under them, above the
    // horizontal scroll bar, in sight however the rows scroll.
    QTableView *tblReport = nullptr;
    QTableView *tblTotals = nullptr;
    veltra::TModalSpeedButton *sbtnAdd;
    veltra::TModalSpeedButton *sbtnDelete;
    veltra::TModalSpeedButton *sbtnSave;
    veltra::TModalSpeedButton *sbtnClose;

    void AddClick();
    void DeleteClick();
    // True when saved (or nothing to save). When the operator's choice or the month's rows
    // changed since the page read them, it asks first as FollowWork does.
    bool SaveClick();
    void CloseClick();
    void FollowWork(bool askAgain = false) override;
    // Unsaved edits: asked 保存 / 不保存 / 取消 (false: stays open); while no one can be asked,
    // they go unsaved and the log names the page.
    bool CloseQuery() override;
    // Before the page's month is declared: unsaved edits are asked about as closing does;
    // 不保存 drops them. False after 取消 or a save that failed: nothing may be sent.
    bool SettleBeforeDeclaring();

    WorkMonth shownWork() const override { return m_book.work(); }
    // The save question before a cancel ("…撤销前是否保存？"); 不保存 keeps the edits until the
    // cancel has run.
    bool settleBeforeTakingBack() override;
    void readAfterTakingBack() override;

private:
    void Reload();
    // Shows work from now on, its rows read again; unsaved edits go.
    void readWork(const WorkMonth &work);
    // The save question before a step ("申报", "撤销"): maYes, maNo or maCancel.
    int askBefore(const char *step);
    // Each column at least its designed width and as wide as its heading, the rows in sight,
    // the totals and, for the item column, the items offered.
    void fitColumns();
    // The width the column's total needs in the totals strip.
    int totalsWidth(int column) const;
    // The column at least as wide as its total needs.
    void fitToTotals(int column);
    bool saveRows();
    // The grid and its totals strip in one frame, their columns and horizontal scrolling
    // kept together.
    QWidget *makeGrid();
    // The strip as wide and as high as it shows: beside the rows' vertical scroll bar, and
    // with its horizontal scroll bar under the totals when the columns pass the width.
    void fitTotals();
    // A row just added: in sight, selected at its first entry, and the grid takes the typing;
    // the columns widen for the added rows before anything is typed.
    void showAdded(int row);
    // Each column widened, never narrowed, for the rows in sight.
    void widenForAdded();
    QString caption() const;
    // The note under the grid: why the month is read-only, else the book's note (noteText).
    void ShowNote();

    // Asks about unsaved edits before the page leaves them for now; true when it may (saved or
    // given up), false when they are kept.
    bool askToLeave(const WorkMonth &now);

    // Where the page stands towards a change of the operator's choice or of the month's rows.
    enum class Follow {
        Free,   // it follows each change, asking first while it holds unsaved edits
        Asking, // the unsaved-edits question is open: a change meanwhile waits for the answer
        Kept,   // the operator kept the unsaved edits against the change m_declined
    };
    // A change the operator kept the edits against: the choice then, and the count of row
    // changes then (a later change of the month's rows is another change).
    struct Declined
    {
        WorkMonth work;
        std::uint64_t changes = 0;
    };

    ReportBook m_book;
    ReportTableModel *m_model;
    QWidget *m_totalsGap = nullptr; // beside the strip, under the rows' vertical scroll bar
    Follow m_follow = Follow::Free;
    Declined m_declined;
};

// A list of what the bureau's answers left (payment rows, penalty decisions, late fees) with the
// exchange that fetches or settles them.
class QELV_TALLY_EXPORT ExchangeListPage : public BusinessPage
{
    Q_OBJECT
public:
    struct Setup
    {
        QString title;
        QStringList captions;
        std::function<std::vector<QStringList>()> rows; // may throw DbError
        QString actionCaption;
        std::function<void()> action; // runs on the GUI thread; the list is read again after it
    };
    ExchangeListPage(QWidget *parent, const QString &objectName, Setup setup);

    QTableWidget *tblRows = nullptr;
    veltra::TModalSpeedButton *sbtnAction;
    veltra::TModalSpeedButton *sbtnRefresh;
    veltra::TModalSpeedButton *sbtnClose;

    void Reload();
    void ActionClick();
    // Another page's exchange may have paid, fetched or removed its rows: it reads them again.
    void FollowWork(bool askAgain = false) override;

private:
    // Each column as wide as its heading and the rows' texts in the table's font.
    void fitColumns();

    Setup m_setup;
};

// The pages of the payments: open payment rows paid with 6027, penalty decisions fetched with
// 6025, late fees fetched with 6026.
QELV_TALLY_EXPORT ExchangeListPage *NewTaxPaymentPage(QWidget *parent);
QELV_TALLY_EXPORT ExchangeListPage *NewPenaltyPage(QWidget *parent);
QELV_TALLY_EXPORT ExchangeListPage *NewLateFeePage(QWidget *parent);

// The taxpayers offered to a report, each with its tick; at first all ticked, or none.
class QELV_TALLY_EXPORT PickListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    PickListModel(std::vector<Taxpayer> people, bool ticked, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    const Taxpayer &person(int row) const { return m_people[row]; }
    bool ticked(int row) const { return m_ticked[row] != 0; }
    int tickedCount() const { return m_tickedCount; }
    void setTicked(int row, bool on);
    void tickAll(bool on);
    // The ticked people in the list's order.
    std::vector<Taxpayer> tickedPeople() const;
    // The rows of the people a text finds, in the order the find visits them: those whose staff
    // number, name or identity number is the text, then those whose one begins with it, then
    // those whose one holds it; each group in the list's order. Letters match in either case.
    std::vector<int> find(const QString &text) const;

signals:
    void tickedChanged();

private:
    std::vector<Taxpayer> m_people;
    std::vector<std::string> m_keys; // per person: staff number, name, identity number (upper)
    std::vector<char> m_ticked;
    int m_tickedCount = 0;
};

// Choosing the taxpayers a report gets rows for: at first all ticked, or none where ticked is
// false (a self-check adds rows for a few of them). One box ticks or unticks them all; the find
// box goes to the person a staff number, name or identity number finds (the arrow keys to the
// next or previous one it finds) and Enter ticks or unticks him. It frees itself when it
// closes; the ticked taxpayers go to chosen when it is confirmed.
class QELV_TALLY_EXPORT TaxpayerPicker : public hostedforms::Tfrm_CustomDlg
{
    Q_OBJECT
public:
    TaxpayerPicker(std::vector<Taxpayer> people, bool ticked, std::vector<Taxpayer> *chosen,
                   QWidget *parent = nullptr);

    PickListModel *model() const { return m_model; }

    QCheckBox *chkAll;
    QLineEdit *edtFind;
    QLabel *lblFound;
    QListView *lstPeople;
    veltra::TModalSpeedButton *sBtnOk;

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void findText(const QString &text);
    void showFound(int hit);
    void showTicks();

    PickListModel *m_model;
    std::vector<int> m_hits;
    int m_hit = -1;
    std::vector<Taxpayer> *m_chosen;
};

} // namespace qelv::tally
