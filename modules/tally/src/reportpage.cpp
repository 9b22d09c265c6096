/*
 * Shows one report's rows for the work month in an editable grid and keeps them in a ReportBook,
 * which reads, checks, sums and saves them. ReportTableModel shows the book's rows with one totals
 * row appended. The page hides that row in the main grid and shows it alone in a strip beneath;
 * the strip's column widths, horizontal scroll and header offsets follow the grid. Reads and saves
 * run through RunLong, and the page asks about unsaved edits before it changes month, closes,
 * declares or takes back. TaxpayerPicker lets the operator tick the persons to add, with a ranked
 * search.
 */
#include "qelv/tally/pages.h"

#include "internal.h"

#include "qelv/core/guard.h"
#include "qelv/core/notifier.h"
#include "qelv/core/qtext.h"
#include "qelv/message/msgtype.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace qelv::tally {

// ---- The grid ----------------------------------------------------------------------------

ReportTableModel::ReportTableModel(ReportBook &book, QObject *parent)
    : QAbstractTableModel(parent)
    , m_book(book)
{}

int ReportTableModel::personColumns() const
{
    if (m_book.kind().perMonth)
        return 1; // the month
    return 4; // staff number (for a table without one, the taxpayer's), name, id type, number
}

// Gives the book's column name for a grid column, or an empty string for a person column or a
// column out of range. data, flags and setData read an empty name as "not a book column".
std::string ReportTableModel::columnName(int column) const
{
    const int c = column - personColumns();
    return c >= 0 && c < static_cast<int>(m_book.kind().columns.size())
               ? m_book.kind().columns[c].name
               : std::string();
}

int ReportTableModel::rowCount(const QModelIndex &parent) const
{
    // The row at index rows().size() is the totals row: with 3 rows the grid has 4, and row 3
    // holds the totals.
    return parent.isValid() ? 0 : static_cast<int>(m_book.rows().size()) + 1; // + totals
}

int ReportTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0
                            : personColumns() + static_cast<int>(m_book.kind().columns.size());
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Checked before the person list, whose first entry is the staff number; a per-month book has
    // only this one person column.
    if (m_book.kind().perMonth && section == 0)
        return QStringLiteral("所得月份");
    if (section < personColumns()) {
        const QStringList person = {QStringLiteral("工号"), QStringLiteral("姓名"),
                                    QStringLiteral("证照类型"), QStringLiteral("证照号码")};
        return person.value(section);
    }
    const int c = section - personColumns();
    return q(m_book.kind().columns[c].caption);
}

QVariant ReportTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row(), col = index.column();
    const bool totals = row == static_cast<int>(m_book.rows().size());
    const std::string name = columnName(col);
    // Alignment, font and background are answered before the role filter below. Person columns and
    // the item column are left-aligned; figures are right-aligned.
    if (role == Qt::TextAlignmentRole)
        return name.empty() || name == "sdxm" ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                              : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::FontRole && totals) {
        QFont f;
        f.setBold(true);
        return f;
    }
    // Data cells the book will not let change are shaded grey; the totals row and person columns
    // are never shaded.
    if (role == Qt::BackgroundRole && !totals && !name.empty() && !m_book.editable(row, name))
        return QColor(0xF2, 0xF2, 0xF2);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    if (totals) {
        // On the totals row the first column carries the label in place of a person or month.
        if (col == 0)
            return QStringLiteral("合计");
        // Only the columns the book sums: no rate, count or quick deduction.
        const auto sums = m_book.totals();
        const auto it = sums.find(name);
        return it == sums.end() ? QVariant() : QVariant(q(it->second.toString(2)));
    }
    // Only the displayed text is translated. The edit role falls through to the raw code, which
    // ItemDelegate matches against its combo's data.
    if (name == "sdxm" && role == Qt::DisplayRole)
        return itemText(m_book.rows()[row].sdxm);
    if (!name.empty())
        return q(m_book.text(row, name));
    const ReportRow &r = m_book.rows()[row];
    if (m_book.kind().perMonth)
        return q(m_book.work().sdyf.substr(0, 4) + "年" + m_book.work().sdyf.substr(4, 2) + "月");
    // Without an idTypeName function the raw id type code is shown.
    const QStringList person = {q(r.gh), q(r.xm), idTypeName ? idTypeName(r.zzlx) : q(r.zzlx),
                                q(r.zzhm)};
    return person.value(col);
}

Qt::ItemFlags ReportTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const std::string name = columnName(index.column());
    // Only data rows in a book column the book allows to change are editable; person columns and
    // the totals row never are.
    if (index.row() < static_cast<int>(m_book.rows().size()) && !name.empty() &&
        m_book.editable(index.row(), name))
        f |= Qt::ItemIsEditable;
    return f;
}

bool ReportTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    const std::string name = columnName(index.column());
    // The book checks the entry. On refusal the refused callback, when set, gets the book's
    // reason, and false tells the view the cell kept its value.
    if (!m_book.setValue(index.row(), name, value.toString().toStdString())) {
        if (refused)
            refused(m_book.lastError());
        return false;
    }
    // The row's formula columns and the totals row follow; no other row changes.
    const int last = columnCount() - 1;
    // Both ranges matter to listeners: the page refreshes the note on a data row and fits totals
    // when the range reaches the totals row; TotalsRowModel repaints on the last row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), last));
    emit dataChanged(this->index(rowCount() - 1, 0), this->index(rowCount() - 1, last));
    return true;
}

QString ReportTableModel::itemText(const std::string &code) const
{
    return ItemText(code, items);
}

// Tells views to read everything again after the book was changed from outside the model, by a
// reload, an added or removed row, a save, or new items.
void ReportTableModel::reset()
{
    beginResetModel();
    endResetModel();
}

// ---- The page ----------------------------------------------------------------------------

namespace {

// Default width of every column, and the floor fitColumns starts from.
constexpr int kColumnWidth = 96;
constexpr int kNumberWidth = 150; // the identity number, the fiscal payroll's month

// The grid's editors. Enter commits the entry and closes the editor at once: Qt's own delegate
// does it later, from the event loop, and a key typed meanwhile (Down) would close the editor
// first, leaving the late commit and close an editor the view no longer holds. While an entry
// is committed (a refusal's message takes the focus), losing the focus neither commits nor
// closes the editor: what committed it closes it, once, and the grid has the focus back.
class CellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Called by the view to commit an editor's text. It also hands the focus back to the grid when
    // a refusal message has taken it.
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const final
    {
        {
            // While set, eventFilter ignores the focus loss and hiding that a refusal message
            // causes. The rollback resets it even if setEntry throws.
            const QScopedValueRollback<bool> committing(m_committing, true);
            setEntry(editor, model, index);
        }
        // A message took the window's focus from the editor: the grid has it when the window
        // comes back, not the editor about to close.
        if (!editor->hasFocus() && editor->window()->focusWidget() == editor &&
            editor->parentWidget())
            editor->parentWidget()->setFocus(); // the grid's, through its viewport
    }

protected:
    // Writes the editor's value to the model; ItemDelegate overrides it to write a combo's pick.
    virtual void setEntry(QWidget *editor, QAbstractItemModel *model,
                          const QModelIndex &index) const
    {
        QStyledItemDelegate::setModelData(editor, model, index);
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (!editor)
            return QStyledItemDelegate::eventFilter(object, event);
        // Returning false here skips the base filter, which would commit and close the editor a
        // second time on losing focus.
        if (m_committing && (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
            return false;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Commit and close happen at once, in this order. Returning true keeps the base
                // filter from handling Enter again.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::SubmitModelCache);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    // Mutable because setModelData and eventFilter's callers reach it through const members.
    mutable bool m_committing = false;
};

// The item column's editor: the model's items to pick from, each shown as the column shows it;
// the pick is the item's code. Without items the code is typed.
class ItemDelegate : public CellDelegate
{
public:
    ItemDelegate(ReportTableModel *model, QObject *parent)
        : CellDelegate(parent)
        , m_model(model)
    {}

    // Builds a combo of the model's items. Each item shows the text the column shows and carries
    // its code as data.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override
    {
        // Without items the plain line editor is used and the code is typed.
        if (m_model->items.empty())
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto *box = new QComboBox(parent);
        box->setObjectName(QStringLiteral("cboSdxm"));
        for (const IncomeItem &item : m_model->items)
            box->addItem(m_model->itemText(item.code), q(item.code));
        // A pick is the entry: it is committed at once.
        connect(box, &QComboBox::activated, this, [this, box] {
            // createEditor is const, but emitting a signal needs a non-const object.
            auto *self = const_cast<ItemDelegate *>(this);
            emit self->commitData(box);
            emit self->closeEditor(box);
        });
        return box;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *box = qobject_cast<QComboBox *>(editor))
            box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }

protected:
    void setEntry(QWidget *editor, QAbstractItemModel *model,
                  const QModelIndex &index) const override
    {
        auto *box = qobject_cast<QComboBox *>(editor);
        if (!box)
            CellDelegate::setEntry(editor, model, index);
        else if (box->currentIndex() >= 0 && box->currentData() != index.data(Qt::EditRole))
            model->setData(index, box->currentData(), Qt::EditRole);
    }

private:
    ReportTableModel *m_model;
};

// The totals row of a report's grid alone: the last row of the grid's model.
class TotalsRowModel : public QAbstractTableModel
{
public:
    // Mirrors the last row of rows as a one-row model with the same columns and roles. That row's
    // bold font and sums come from the source model.
    TotalsRowModel(QAbstractItemModel *rows, QObject *parent)
        : QAbstractTableModel(parent)
        , m_rows(rows)
    {
        // A reset of the source resets this model too, since the last row may now be a different
        // row.
        connect(rows, &QAbstractItemModel::modelReset, this, [this] {
            beginResetModel();
            endResetModel();
        });
        connect(rows, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &, const QModelIndex &to) {
                    // Only a change that reaches the source's last row concerns the strip.
                    if (to.row() == m_rows->rowCount() - 1)
                        emit dataChanged(index(0, 0), index(0, columnCount() - 1));
                });
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        // An empty source has no last row, so the strip then has no row either.
        return parent.isValid() || m_rows->rowCount() == 0 ? 0 : 1;
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows->columnCount();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return index.isValid()
                   ? m_rows->index(m_rows->rowCount() - 1, index.column()).data(role)
                   : QVariant();
    }
    QVariant headerData(int, Qt::Orientation, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // Enabled only: cells in the strip cannot be selected or edited.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    QAbstractItemModel *m_rows;
};

void copyWidths(const QTableView *from, QTableView *to)
{
    // Goes by the source view's column count; the strip has the same columns.
    for (int c = 0; c < from->model()->columnCount(); ++c)
        to->setColumnWidth(c, from->columnWidth(c));
}

// Runs a function whenever a widget shows or hides.
class ShowHideWatch : public QObject
{
public:
    // The watcher is the widget's child, so it is deleted with it.
    ShowHideWatch(QWidget *watched, std::function<void()> changed)
        : QObject(watched)
        , m_changed(std::move(changed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Errors from the callback are logged and do not escape the event filter.
        if (e->type() == QEvent::Show || e->type() == QEvent::Hide)
            guarded("ReportPage.FitTotals", m_changed, NoticeKind::Logged);
        // Never consumes the event, so the widget still shows and hides as usual.
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

ReportPage::ReportPage(QWidget *parent, const ReportKind &kind, BusinessServices services,
                       WorkMonth work, FormulaBook formulas)
    : BusinessPage(parent, q(kind.caption))
    , m_book(kind, NoticesOnWindowThread(std::move(services)), std::move(work), std::move(formulas))
{
    setObjectName(q("frm_Report_" + kind.table));
    lblTitle->setText(q(kind.caption) + QStringLiteral("    ") + workText(m_book.work()));
    sbtnAdd = addButton("sbtnAdd", QStringLiteral("增加"));
    sbtnDelete = addButton("sbtnDelete", QStringLiteral("删除"));
    sbtnSave = addButton("sbtnSave", QStringLiteral("保存"));
    sbtnClose = addButton("sbtnClose", QStringLiteral("关闭"));

    // The model is created before makeGrid, which sets it on both views.
    m_model = new ReportTableModel(m_book, this);
    m_model->refused = [](const std::string &why) { tolvar::InfoMsgBox(why); };
    addContent(makeGrid());
    tblReport->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblReport->setSelectionMode(QAbstractItemView::SingleSelection);
    tblReport->setEditTriggers(QAbstractItemView::DoubleClicked |
                               QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    tblReport->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    tblReport->setItemDelegate(new CellDelegate(tblReport));
    // The item column alone gets ItemDelegate. Its position is found by name, since it follows the
    // person columns, whose count depends on the kind.
    for (int c = 0; c < m_model->columnCount(); ++c)
        if (m_model->columnName(c) == "sdxm")
            tblReport->setItemDelegateForColumn(c, new ItemDelegate(m_model, tblReport));
    hostedforms::RefitOnFontChange(tblReport, [this] { fitColumns(); });
    // The note follows the rows as they are edited. The columns keep still under the typing
    // hand: a text wider than its column shows whole in its tooltip until the page is read or
    // saved again or the operator fits the column (a double click on its heading's edge). Only
    // a total that outgrows its column widens it, never narrower: a total is never cut.
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                // The index of the totals row equals the number of data rows.
                const int totals = static_cast<int>(m_book.rows().size());
                if (from.row() < totals)
                    ShowNote();
                if (to.row() == totals)
                    for (int c = from.column(); c <= to.column(); ++c)
                        fitToTotals(c);
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { ShowNote(); });

    connect(sbtnAdd, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ReportPage.Add", [this] { AddClick(); }); });
    connect(sbtnDelete, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ReportPage.Delete", [this] { DeleteClick(); }); });
    connect(sbtnSave, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ReportPage.Save", [this] { SaveClick(); }); });
    connect(sbtnClose, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("ReportPage.Close", [this] { CloseClick(); }); });
    // Reload reads the rows and enables the buttons before the skin and input method are applied.
    Reload();
    ApplySkin();
    HookInputMethod();
}

ReportPage::~ReportPage()
{
    // Views go before m_model: the strip's TotalsRowModel, deleted with tblTotals, holds a plain
    // pointer to it.
    delete tblTotals;
    delete tblReport;
    delete m_model;
}

// Builds a frame holding the main grid over a strip made of the totals view and a gap. The gap is
// as wide as the grid's vertical scroll bar, so the strip's columns line up with the grid's.
QWidget *ReportPage::makeGrid()
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("pnlGrid"));
    box->setFrameShape(QFrame::StyledPanel);
    tblReport = new QTableView(box);
    tblReport->setObjectName(QStringLiteral("tblReport"));
    tblReport->setFrameShape(QFrame::NoFrame);
    tblReport->verticalHeader()->setDefaultSectionSize(22);
    tblReport->setModel(m_model);
    // The strip's scroll bar scrolls both, under the totals.
    tblReport->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblTotals = new QTableView(box);
    tblTotals->setObjectName(QStringLiteral("tblTotals"));
    tblTotals->setFrameShape(QFrame::NoFrame);
    tblTotals->setModel(new TotalsRowModel(m_model, tblTotals));
    tblTotals->horizontalHeader()->hide();
    tblTotals->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblTotals->setSelectionMode(QAbstractItemView::NoSelection);
    tblTotals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTotals->setFocusPolicy(Qt::NoFocus);
    m_totalsGap = new QWidget(box);
    auto *strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    strip->addWidget(tblTotals, 1);
    strip->addWidget(m_totalsGap);
    auto *layout = new QVBoxLayout(box);
    const int frame = box->frameWidth();
    layout->setContentsMargins(frame, frame, frame, frame);
    layout->setSpacing(0);
    layout->addWidget(tblReport, 1);
    layout->addLayout(strip);

    // The model's totals row shows in the strip only, in the rows' columns. A reset keeps
    // the rows' hidden marks: the row that was the totals shows again.
    const auto hideTotals = [this, hidden = std::make_shared<int>(-1)] {
        // The view keeps hidden marks across a reset. With 5 data rows, row 5 is hidden; after a
        // reload with 7 rows, row 5 is a data row and would stay hidden without this.
        if (*hidden >= 0)
            tblReport->setRowHidden(*hidden, false);
        *hidden = m_model->rowCount() - 1;
        if (*hidden >= 0)
            tblReport->setRowHidden(*hidden, true);
        copyWidths(tblReport, tblTotals);
    };
    connect(m_model, &QAbstractItemModel::modelReset, this, hideTotals);
    hideTotals();
    connect(tblReport->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { tblTotals->setColumnWidth(column, width); });
    // A double click on a heading's edge fits the column to the rows in sight (the view's own
    // answer to it, connected first) and to the totals under them.
    connect(tblReport->horizontalHeader(), &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int column) { fitToTotals(column); });
    hostedforms::TipCutTexts(tblReport);
    hostedforms::TipCutTexts(tblTotals);
    QScrollBar *rowsAcross = tblReport->horizontalScrollBar();
    QScrollBar *totalsAcross = tblTotals->horizontalScrollBar();
    // setValue emits valueChanged only when the value changes, so the pair does not loop.
    connect(totalsAcross, &QScrollBar::valueChanged, rowsAcross, &QScrollBar::setValue);
    connect(rowsAcross, &QScrollBar::valueChanged, totalsAcross, &QScrollBar::setValue);
    // The strip's gap, header width and height depend on whether these bars and headers show, so
    // each show or hide refits it.
    new ShowHideWatch(tblReport->verticalScrollBar(), [this] { fitTotals(); });
    new ShowHideWatch(tblReport->verticalHeader(), [this] { fitTotals(); });
    new ShowHideWatch(totalsAcross, [this] { fitTotals(); });
    fitTotals();
    return box;
}

// Makes the strip line up with the grid: the gap matches the vertical scroll bar, and the strip's
// vertical header copies the grid's width and row height. The strip's height is one row plus its
// own horizontal bar when that shows.
void ReportPage::fitTotals()
{
    QScrollBar *down = tblReport->verticalScrollBar();
    // isVisibleTo asks whether the bar shows once the grid shows, so this works before the page
    // itself is on screen.
    m_totalsGap->setFixedWidth(down->isVisibleTo(tblReport) ? down->sizeHint().width() : 0);
    QHeaderView *heads = tblReport->verticalHeader();
    const bool numbered = heads->isVisibleTo(tblReport);
    tblTotals->verticalHeader()->setVisible(numbered);
    if (numbered)
        tblTotals->verticalHeader()->setFixedWidth(heads->width());
    tblTotals->verticalHeader()->setDefaultSectionSize(heads->defaultSectionSize());
    QScrollBar *across = tblTotals->horizontalScrollBar();
    tblTotals->setFixedHeight(heads->defaultSectionSize() +
                              (across->isVisibleTo(tblTotals) ? across->sizeHint().height() : 0));
}

void ReportPage::Reload()
{
    // Read into a book of its own off the window's thread: the grid shows the rows it holds
    // until the new ones take their place.
    ReportBook read = m_book.unread();
    bool loaded = false;
    RunLong("读取" + m_book.kind().caption, "正在读取" + m_book.kind().caption + "的数据...",
            [&] { loaded = read.load(); });
    // Taken even when loading failed. m_book is move-assigned, not replaced, so the model's
    // reference to it stays valid.
    m_book = std::move(read);
    if (!loaded)
        tolvar::ErrorMsgBox(m_book.lastError());
    m_model->reset();
    for (auto *b : {sbtnAdd, sbtnDelete, sbtnSave})
        b->setEnabled(!m_book.readOnly());
    fitColumns();
}

void ReportPage::SetIncomeItems(std::vector<IncomeItem> items)
{
    // The items feed both the item column's text and its combo. The reset makes the column re-read
    // its text, and the widths depend on the item texts.
    m_model->items = std::move(items);
    m_model->reset();
    fitColumns();
}

// Gives each column a least width and fits the grid's columns with it, then copies the widths to
// the strip.
void ReportPage::fitColumns()
{
    const int columns = m_model->columnCount();
    std::vector<int> least(columns, kColumnWidth);
    // The last person column gets the wider floor. That is the id number (index 3) for a person
    // table, and the month (index 0) for a per-month table.
    least[m_model->personColumns() - 1] = kNumberWidth;
    const QFontMetrics metrics = tblReport->fontMetrics();
    const int frame =
        tblReport->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tblReport);
    for (int c = 0; c < columns; ++c) {
        least[c] = std::max(least[c], totalsWidth(c));
        if (m_model->columnName(c) == "sdxm")
            for (const IncomeItem &item : m_model->items) {
                const QString text = m_model->itemText(item.code);
                // The widest item text plus the focus frame on both sides plus one pixel each:
                // with a 1-pixel frame, text plus 4.
                least[c] = std::max(least[c], metrics.horizontalAdvance(text) + 2 * (frame + 1));
            }
    }
    hostedforms::FitColumns(tblReport, tblReport->horizontalHeader(), least);
    copyWidths(tblReport, tblTotals);
}

int ReportPage::totalsWidth(int column) const
{
    // Measured where it is drawn: in the strip's bold font, beside the strip's grid line.
    const QAbstractItemView *strip = tblTotals;
    // Called through the base class, where sizeHintForColumn is public; QTableView declares its
    // override protected. The strip has only the totals row, so only the totals are measured.
    return strip->sizeHintForColumn(column);
}

void ReportPage::fitToTotals(int column)
{
    if (tblReport->isColumnHidden(column))
        return;
    // Only widens: a column the operator or a fit made wider than its total keeps its width.
    if (const int width = totalsWidth(column); width > tblReport->columnWidth(column))
        tblReport->setColumnWidth(column, width); // the strip follows (sectionResized)
}

void ReportPage::ShowNote()
{
    // A read-only reason takes the note's place over the book's own note; when both are empty the
    // note hides.
    const std::string readOnly = m_book.readOnlyText();
    setNote(q(readOnly.empty() ? m_book.noteText() : readOnly));
}

void ReportPage::AddClick()
{
    // A per-month table adds an empty row straight away, with no taxpayer to choose.
    if (m_book.kind().perMonth) {
        const int row = m_book.addRow(Taxpayer{});
        if (row < 0)
            tolvar::InfoMsgBox(m_book.lastError());
        m_model->reset();
        if (row >= 0)
            showAdded(row);
        return;
    }
    std::vector<Taxpayer> people = m_book.candidates();
    // A non-empty error after candidates means the list could not be read.
    if (!m_book.lastError().empty()) {
        tolvar::ErrorMsgBox(m_book.lastError());
        return;
    }
    if (people.empty()) {
        tolvar::InfoMsgBox("本月没有可以增加的纳税人！请先在纳税人信息中登记纳税人。");
        return;
    }
    // A self-check adds to a few persons' declared rows: nobody is ticked at first.
    std::vector<Taxpayer> chosen;
    // Everyone is ticked at first, except in a self-check.
    auto *picker = new TaxpayerPicker(std::move(people), !m_book.work().selfCheck(), &chosen, this);
    if (picker->exec() != QDialog::Accepted) // frees itself when it closes
        return;
    int last = -1;
    // Rows are added in the picker's order. At the first refusal the loop stops, and the rows
    // already added stay.
    for (const Taxpayer &t : chosen) {
        last = m_book.addRow(t);
        if (last < 0) {
            tolvar::InfoMsgBox(m_book.lastError());
            break;
        }
    }
    m_model->reset();
    // last stays -1 when nobody was ticked, and then no row is shown.
    if (last >= 0)
        showAdded(last);
}

void ReportPage::widenForAdded()
{
    // The view measures the rows in sight (the added ones) first, and a bounded number more.
    const QAbstractItemView *view = tblReport;
    QHeaderView *header = tblReport->horizontalHeader();
    // Hidden sections are left alone, and each column only grows.
    for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c))
            if (const int width = view->sizeHintForColumn(c); width > header->sectionSize(c))
                header->resizeSection(c, width); // the strip follows (sectionResized)
}

void ReportPage::showAdded(int row)
{
    // The cursor lands on the row's first editable book column. If none is editable, it lands on
    // the first book column.
    int column = m_model->personColumns();
    for (int c = column; c < m_model->columnCount(); ++c)
        if (m_model->flags(m_model->index(row, c)) & Qt::ItemIsEditable) {
            column = c;
            break;
        }
    const QModelIndex at = m_model->index(row, column);
    tblReport->setCurrentIndex(at);
    tblReport->scrollTo(at);
    widenForAdded();
    // With AnyKeyPressed among the edit triggers, typing now starts editing the chosen cell.
    tblReport->setFocus(Qt::OtherFocusReason);
}

void ReportPage::DeleteClick()
{
    const int row = tblReport->currentIndex().row();
    // The totals row is hidden, but its index is still refused here, as is having no current row.
    if (row < 0 || row >= static_cast<int>(m_book.rows().size())) {
        tolvar::InfoMsgBox("请选择要删除的行！");
        return;
    }
    if (!tolvar::ConfirmMsgBoxA("确定要删除[" + m_book.rows()[row].xm + "]的这一行吗？"))
        return;
    if (!m_book.removeRow(row))
        tolvar::InfoMsgBox(m_book.lastError());
    // Reset whether or not the book removed the row, so the grid matches the book.
    m_model->reset();
}

QString ReportPage::caption() const
{
    return q(m_book.kind().caption);
}

// Saves the book's edits and reports the result. It answers true when there was nothing to save or
// the save succeeded, and false otherwise.
bool ReportPage::saveRows()
{
    if (!m_book.dirty())
        return true;
    bool saved = false;
    {
        // The book is written off the window's thread: its grid keeps the picture it shows and
        // reads nothing of it meanwhile.
        const QList<QWidget *> grids = {tblReport, tblTotals};
        // The scope guard turns updates back on even if the save throws.
        for (QWidget *grid : grids)
            grid->setUpdatesEnabled(false);
        const auto thaw = qScopeGuard([&] {
            for (QWidget *grid : grids)
                grid->setUpdatesEnabled(true);
        });
        RunLong("保存" + m_book.kind().caption, "正在保存" + m_book.kind().caption + "的数据...",
                [&] { saved = m_book.save(); });
    }
    if (!saved) {
        // Another operator saved the sheet meanwhile: offer to read it again.
        if (!m_book.conflict())
            tolvar::InfoMsgBox(m_book.lastError());
        else if (tolvar::ConfirmMsgBoxA(m_book.lastError() +
                                        "\r\n是否现在重新读取？本页没有保存的修改将被放弃。"))
            Reload();
        return false;
    }
    m_model->reset();
    fitColumns(); // the saved figures, the totals among them, as a read would show them
    if (m_follow == Follow::Kept)
        m_follow = Follow::Free; // the kept edits are saved
    tolvar::InfoMsgBox("保存成功！");
    return true;
}

// A book still showing an older month is not saved silently. FollowWork asks, and the answer is
// true only if the edits were then saved or dropped.
bool ReportPage::SaveClick()
{
    if (!m_book.dirty())
        return true;
    if (!m_book.shows(WorkMonth::fromGlobals())) {
        FollowWork(true);
        return !m_book.dirty();
    }
    return saveRows();
}

void ReportPage::CloseClick()
{
    close(); // CloseQuery asks about unsaved edits
}

// Moves the page to the current work month. When edits are unsaved, it asks first, unless the
// operator already kept them against this same change and askAgain is false.
void ReportPage::FollowWork(bool askAgain)
{
    // The question's own event loop may bring the page forward again meanwhile.
    if (m_follow == Follow::Asking)
        return;
    const WorkMonth now = WorkMonth::fromGlobals();
    if (m_book.shows(now))
        return;
    if (m_book.dirty()) {
        // The same change means the page was kept for this month and the rows have not changed
        // since that answer.
        const bool sameChange = m_follow == Follow::Kept && m_declined.work == now &&
                                !m_book.changedSince(m_declined.changes);
        if ((sameChange && !askAgain) || !askToLeave(now))
            return;
    }
    readWork(now);
}

void ReportPage::readWork(const WorkMonth &work)
{
    // Any kept answer is forgotten, since the page now shows the current month.
    m_follow = Follow::Free;
    m_book.setWork(work);
    lblTitle->setText(caption() + QStringLiteral("    ") + workText(work));
    Reload();
}

bool ReportPage::askToLeave(const WorkMonth &now)
{
    const QString shown = workText(m_book.work());
    const QString current = workText(now);
    // The reason is chosen in order: a different month text first, then saved wages, then rows
    // changed elsewhere, otherwise a changed declaration state.
    const QString change = shown != current ? QStringLiteral("当前的所得月份已经改为：") + current
                           : m_book.wagesChanged()
                               ? QStringLiteral("该月的工资薪金收入已经保存，本页的当月工资薪金"
                                                "随之改变")
                           : m_book.rowsChanged()
                               ? QStringLiteral("该月的数据已经被撤销、修正、自查或数据通讯改变")
                               : QStringLiteral("该月的申报状态已经改变");
    // The count is taken before the question, so changes made while it is asked count as new.
    const std::uint64_t changes = RowsChangeCount();
    // FollowWork returns at once while the question runs.
    m_follow = Follow::Asking;
    const int answer = tolvar::SaveQueryMsgBox(
        (QStringLiteral("[%1]有未保存的修改（%2）。\n%3。\n是否保存这些修改？")
             .arg(caption(), shown, change))
            .toStdString());
    // Cancel keeps the edits, and so does Yes when the save fails. No, or a successful save, lets
    // the page move.
    const bool kept = answer == message::maCancel || (answer == message::maYes && !saveRows());
    m_follow = Follow::Free;
    if (!kept)
        return true;
    m_follow = Follow::Kept;
    m_declined = {now, changes};
    if (answer == message::maCancel)
        setNote(QStringLiteral("%1。本页仍是%2的未保存修改，保存时会再次询问。").arg(change, shown));
    return false;
}

bool ReportPage::CloseQuery()
{
    if (!m_book.dirty())
        return true;
    // When the page closes unattended, unsaved edits are logged and dropped, and nothing is asked.
    if (hostedforms::ClosesUnattended()) {
        notify(NoticeKind::Logged, "页面[" + m_book.kind().caption + "]（功能" + FuncCode +
                                       "）关闭时有未保存的修改，没有保存。");
        return true;
    }
    switch (tolvar::SaveQueryMsgBox("[" + m_book.kind().caption + "]的数据已经修改，是否保存？")) {
    // The close is refused if the save fails; No closes without saving; any other answer keeps the
    // page open.
    case message::maYes: return saveRows();
    case message::maNo: return true;
    default: return false;
    }
}

// Asks whether to save before the named step and returns the message box's answer.
int ReportPage::askBefore(const char *step)
{
    return tolvar::SaveQueryMsgBox("[" + m_book.kind().caption + "]的数据已经修改，" + step +
                                   "前是否保存？");
}

bool ReportPage::SettleBeforeDeclaring()
{
    if (!m_book.dirty())
        return true;
    switch (askBefore("申报")) {
    case message::maYes: return saveRows();
    // No reloads, so the book holds the saved rows, not the dropped edits, when the month is
    // declared.
    case message::maNo: Reload(); return true;
    default: return false;
    }
}

bool ReportPage::settleBeforeTakingBack()
{
    if (!m_book.dirty())
        return true;
    switch (askBefore("撤销")) {
    case message::maYes: return saveRows();
    // No leaves the book as it is; readAfterTakingBack reads it again afterwards.
    case message::maNo: return true;
    default: return false;
    }
}

void ReportPage::readAfterTakingBack()
{
    // Reads the current month again after a take-back, even if it is the month already shown.
    readWork(WorkMonth::fromGlobals());
}

// ---- Choosing taxpayers ------------------------------------------------------------------

namespace {

// Upper-cases only ASCII letters, so bytes of other characters are kept: "ab12x" becomes "AB12X".
std::string upperAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The box that ticks or unticks every person: a click ticks them all unless all are ticked.
// It shows partly ticked while some are.
class TickAllBox : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        // From unchecked or partly checked a click ticks; from checked it unticks. The clicked
        // handler then applies the new state to every person.
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

} // namespace

PickListModel::PickListModel(std::vector<Taxpayer> people, bool ticked, QObject *parent)
    : QAbstractListModel(parent)
    , m_people(std::move(people))
    , m_ticked(m_people.size(), ticked ? 1 : 0)
    , m_tickedCount(ticked ? static_cast<int>(m_people.size()) : 0)
{
    // Three search keys per person, at 3*i to 3*i+2. Staff and id numbers are upper-cased like the
    // search text; the name is kept as it is.
    m_keys.reserve(3 * m_people.size());
    for (const Taxpayer &t : m_people) {
        m_keys.push_back(upperAscii(t.gh));
        m_keys.push_back(t.xm);
        m_keys.push_back(upperAscii(t.zzhm));
    }
}

int PickListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_people.size());
}

QVariant PickListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Taxpayer &t = m_people[index.row()];
    if (role == Qt::DisplayRole)
        return q(t.gh + "  " + t.xm + "  " + t.zzhm);
    if (role == Qt::CheckStateRole)
        return ticked(index.row()) ? Qt::Checked : Qt::Unchecked;
    return {};
}

Qt::ItemFlags PickListModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                           : Qt::NoItemFlags;
}

bool PickListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= rowCount())
        return false;
    // Any value other than Checked unticks.
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

void PickListModel::setTicked(int row, bool on)
{
    // An unchanged tick returns early, so m_tickedCount stays equal to the number of ticked
    // persons.
    if (ticked(row) == on)
        return;
    m_ticked[row] = on ? 1 : 0;
    m_tickedCount += on ? 1 : -1;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::CheckStateRole});
    emit tickedChanged();
}

void PickListModel::tickAll(bool on)
{
    // With nobody to tick, index(rowCount() - 1) would be invalid, so it returns early.
    if (m_people.empty())
        return;
    std::fill(m_ticked.begin(), m_ticked.end(), on ? 1 : 0);
    m_tickedCount = on ? rowCount() : 0;
    emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    emit tickedChanged();
}

// The ticked persons, in list order.
std::vector<Taxpayer> PickListModel::tickedPeople() const
{
    std::vector<Taxpayer> out;
    out.reserve(m_tickedCount);
    for (std::size_t i = 0; i < m_people.size(); ++i)
        if (m_ticked[i])
            out.push_back(m_people[i]);
    return out;
}

// Returns the rows whose keys contain the trimmed, upper-cased text. Exact key matches come first,
// then keys starting with it, then keys holding it further in; each group keeps list order. For
// "12", a staff number "12" ranks 0, "123" ranks 1, and "A12" ranks 2.
std::vector<int> PickListModel::find(const QString &text) const
{
    const std::string wanted = upperAscii(text.trimmed().toStdString());
    std::vector<int> hits;
    if (wanted.empty())
        return hits;
    std::vector<int> begins, holds;
    for (std::size_t i = 0; i < m_people.size(); ++i) {
        int rank = 3;
        for (std::size_t k = 3 * i; k < 3 * i + 3; ++k) {
            const std::size_t at = m_keys[k].find(wanted);
            if (at == std::string::npos)
                continue;
            // A person's rank is the best of its three keys.
            rank = std::min(rank, at > 0 ? 2 : m_keys[k].size() == wanted.size() ? 0 : 1);
        }
        if (rank < 3)
            (rank == 0 ? hits : rank == 1 ? begins : holds).push_back(static_cast<int>(i));
    }
    hits.insert(hits.end(), begins.begin(), begins.end());
    hits.insert(hits.end(), holds.begin(), holds.end());
    return hits;
}

TaxpayerPicker::TaxpayerPicker(std::vector<Taxpayer> people, bool ticked,
                               std::vector<Taxpayer> *chosen, QWidget *parent)
    : Tfrm_CustomDlg(parent)
    , m_chosen(chosen)
{
    setObjectName(QStringLiteral("frm_PickTaxpayers"));
    SetCaptions(QStringLiteral("选择纳税人"), QStringLiteral("选择要填写报表的纳税人"));
    m_model = new PickListModel(std::move(people), ticked, this);
    chkAll = new TickAllBox(QStringLiteral("全选"), this);
    chkAll->setObjectName(QStringLiteral("chkAll"));
    edtFind = new QLineEdit(this);
    edtFind->setObjectName(QStringLiteral("edtFind"));
    edtFind->installEventFilter(this);
    lblFound = new QLabel(this);
    lblFound->setObjectName(QStringLiteral("lblFound"));
    lstPeople = new QListView(this);
    lstPeople->setObjectName(QStringLiteral("lstPeople"));
    // Uniform sizes let the view lay out every line without measuring each one.
    lstPeople->setUniformItemSizes(true); // tens of thousands of lines lay out at once
    lstPeople->setSelectionMode(QAbstractItemView::SingleSelection);
    lstPeople->setModel(m_model);
    sBtnOk = new veltra::TModalSpeedButton(this);
    sBtnOk->setObjectName(QStringLiteral("sBtnOk"));
    sBtnOk->SetCaption(QStringLiteral("确定"));
    sBtnOk->setFixedSize(67, 22);
    sBtnClose->SetCaption(QStringLiteral("取消"));
    sBtnClose->setFixedSize(67, 22);
    auto *findRow = new QHBoxLayout;
    findRow->addWidget(chkAll);
    findRow->addSpacing(12);
    findRow->addWidget(new QLabel(QStringLiteral("姓名、工号或证照号码："), this));
    findRow->addWidget(edtFind, 1);
    findRow->addWidget(lblFound);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sBtnOk);
    buttons->addWidget(sBtnClose);
    auto *outer = new QVBoxLayout(this);
    // The top margin clears the dialog's top panel.
    outer->setContentsMargins(16, pnlTop->height() + 10, 16, 12);
    outer->addLayout(findRow);
    outer->addWidget(lstPeople, 1);
    outer->addLayout(buttons);
    Bevel1->hide();
    showTicks();
    connect(m_model, &PickListModel::tickedChanged, this, [this] { showTicks(); });
    connect(chkAll, &QCheckBox::clicked, this,
            [this] { m_model->tickAll(chkAll->checkState() == Qt::Checked); });
    connect(edtFind, &QLineEdit::textEdited, this, [this](const QString &text) { findText(text); });
    connect(edtFind, &QLineEdit::returnPressed, this, [this] {
        // The found person's tick changes; the text is selected so the next one typed
        // replaces it.
        if (m_hit >= 0) {
            const int row = m_hits[m_hit];
            m_model->setTicked(row, !m_model->ticked(row));
        }
        edtFind->selectAll();
    });
    connect(sBtnOk, &veltra::TModalSpeedButton::OnClick, this, [this] {
        // Cancel leaves *m_chosen as it was; only OK fills it.
        if (m_chosen)
            *m_chosen = m_model->tickedPeople();
        accept();
    });
    connect(sBtnClose, &veltra::TModalSpeedButton::OnClick, this, [this] { reject(); });
    ApplySkin();
    HookInputMethod();
}

bool TaxpayerPicker::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == edtFind && e->type() == QEvent::KeyPress && !m_hits.empty()) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            const int n = static_cast<int>(m_hits.size());
            // Down steps forward and Up steps back, both wrapping: with 3 hits at 0, Up gives (0 +
            // 2) % 3 = 2. A non-empty m_hits always has m_hit set by findText.
            showFound((m_hit + (key == Qt::Key_Down ? 1 : n - 1)) % n);
            return true;
        }
    }
    return Tfrm_CustomDlg::eventFilter(watched, e);
}

// Searches again on each edit and moves to the first hit. With no hits, it clears the current row
// and says so, unless the text is blank.
void TaxpayerPicker::findText(const QString &text)
{
    m_hits = m_model->find(text);
    m_hit = -1;
    if (!m_hits.empty()) {
        showFound(0);
        return;
    }
    lstPeople->setCurrentIndex({});
    lblFound->setText(text.trimmed().isEmpty() ? QString() : QStringLiteral("没有找到"));
}

void TaxpayerPicker::showFound(int hit)
{
    m_hit = hit;
    const QModelIndex at = m_model->index(m_hits[hit]);
    lstPeople->setCurrentIndex(at);
    lstPeople->scrollTo(at, QAbstractItemView::PositionAtCenter);
    // Shows the position among the hits, e.g. 2/5. A single hit shows no counter.
    lblFound->setText(m_hits.size() == 1 ? QString()
                                         : QStringLiteral("%1/%2").arg(hit + 1).arg(m_hits.size()));
}

void TaxpayerPicker::showTicks()
{
    const int ticked = m_model->tickedCount();
    // Keeps the tick-all box's three states in step with the ticked count.
    chkAll->setCheckState(ticked == 0                     ? Qt::Unchecked
                          : ticked == m_model->rowCount() ? Qt::Checked
                                                          : Qt::PartiallyChecked);
}

} // namespace qelv::tally
