/*
 * Lists the taxpayers of the book for the current work month and opens a form to add or change
 * one. TaxpayerPage loads the book off the window's thread, keeps in m_shown the book row behind
 * each table row, and maps the selected table row back through rowOf before editing or ending a
 * taxpayer. TaxpayerDialog edits a copy of one Taxpayer and saves it through the same book. On
 * success it writes the result to a caller's Taxpayer, so the page can reload and reselect that
 * person by id. When the book reports a conflict, the page and the form offer to read the book
 * again.
 */
#include "qelv/tally/pages.h"

#include "internal.h"

#include "qelv/core/guard.h"
#include "qelv/core/qtext.h"
#include "qelv/tolvarui/msgboxes.h"
#include "qelv/veltra/modalspeedbutton.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace qelv::tally {

namespace {

// Trims the text before converting, so keys and fields never carry leading or trailing blanks.
std::string s(const QString &q)
{
    return q.trimmed().toStdString();
}

QString sexText(const std::string &xb)
{
    // "1" and "2" are the only sex codes shown; any other value, empty included, gives an empty
    // cell.
    return xb == "1" ? QStringLiteral("男") : xb == "2" ? QStringLiteral("女") : QString();
}

QString validityText(const std::string &ym)
{
    if (ym == kOpenEnd)
        return QStringLiteral("长期");
    // A six-character YYYYMM value becomes "YYYY年MM月"; any other length is shown unchanged.
    return ym.size() == 6 ? q(ym.substr(0, 4) + "年" + ym.substr(4, 2) + "月") : q(ym);
}

void fillCodes(QComboBox *box, const std::vector<std::string> &codes,
               const std::vector<std::string> &names, const std::string &current)
{
    // An empty first entry with empty data lets a missing or unknown code show as blank.
    box->addItem(QString(), QString());
    for (std::size_t i = 0; i < codes.size(); ++i)
        box->addItem(q(i < names.size() ? names[i] : codes[i]), q(codes[i]));
    // findData returns -1 for an unknown current code, and max turns that into the blank entry at
    // index 0.
    box->setCurrentIndex(std::max(0, box->findData(q(current))));
}

} // namespace

// ---- The page ----------------------------------------------------------------------------

TaxpayerPage::TaxpayerPage(QWidget *parent, BusinessServices services, WorkMonth work,
                           TaxpayerCodes codes)
    : BusinessPage(parent, QStringLiteral("纳税人信息"))
    , m_book(NoticesOnWindowThread(std::move(services)), std::move(work), std::move(codes))
{
    setObjectName(QStringLiteral("frm_Taxpayers"));
    lblTitle->setText(QStringLiteral("纳税人信息    ") + workText(m_book.work()));

    auto *search = new QWidget(this);
    auto *row = new QHBoxLayout(search);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(QStringLiteral("姓名、工号或证照号码："), search));
    edtSearch = new QLineEdit(search);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setMaximumWidth(240);
    row->addWidget(edtSearch);
    sbtnSearch = new veltra::TModalSpeedButton(search);
    sbtnSearch->setObjectName(QStringLiteral("sbtnSearch"));
    sbtnSearch->SetCaption(QStringLiteral("查询"));
    sbtnSearch->setFixedSize(70, 24);
    row->addWidget(sbtnSearch);
    row->addStretch(1);
    // Puts the search row directly above the button bar inside the page content.
    contentLayout()->insertWidget(contentLayout()->indexOf(buttonBar), search);

    sbtnAdd = addButton("sbtnAdd", QStringLiteral("增加"));
    sbtnEdit = addButton("sbtnEdit", QStringLiteral("修改"));
    sbtnEnd = addButton("sbtnEnd", QStringLiteral("终止有效期"));
    sbtnClose = addButton("sbtnClose", QStringLiteral("关闭"));

    tblTaxpayers = new QTableWidget(this);
    tblTaxpayers->setObjectName(QStringLiteral("tblTaxpayers"));
    tblTaxpayers->setColumnCount(8);
    tblTaxpayers->setHorizontalHeaderLabels(
        {QStringLiteral("工号"), QStringLiteral("姓名"), QStringLiteral("证照类型"),
         QStringLiteral("证照号码"), QStringLiteral("国籍"), QStringLiteral("性别"),
         QStringLiteral("有效起始月份"), QStringLiteral("有效终止月份")});
    tblTaxpayers->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblTaxpayers->setSelectionMode(QAbstractItemView::SingleSelection);
    tblTaxpayers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblTaxpayers->verticalHeader()->hide();
    tblTaxpayers->horizontalHeader()->setStretchLastSection(true);
    tblTaxpayers->setColumnWidth(1, 120);
    tblTaxpayers->setColumnWidth(3, 170);
    addContent(tblTaxpayers);

    // Every action runs inside guarded, so an exception is reported under the given name instead
    // of leaving the slot.
    connect(sbtnSearch, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("TaxpayerPage.Search", [this] { fill(); }); });
    connect(edtSearch, &QLineEdit::returnPressed, this,
            [this] { guarded("TaxpayerPage.Search", [this] { fill(); }); });
    connect(sbtnAdd, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("TaxpayerPage.Add", [this] { AddClick(); }); });
    connect(sbtnEdit, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("TaxpayerPage.Edit", [this] { EditClick(); }); });
    connect(tblTaxpayers, &QTableWidget::cellDoubleClicked, this,
            [this] { guarded("TaxpayerPage.Edit", [this] { EditClick(); }); });
    connect(sbtnEnd, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("TaxpayerPage.End", [this] { EndClick(); }); });
    connect(sbtnClose, &veltra::TModalSpeedButton::OnClick, this, [this] { close(); });
    // Reload runs last because fill reads edtSearch and writes tblTaxpayers, which must both exist
    // by then.
    Reload();
    ApplySkin();
    HookInputMethod();
}

void TaxpayerPage::Reload()
{
    // The table holds its own copy of what it shows: the book is read off the window's thread,
    // the table filled on it, the wait cursor up until it shows.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard restores the cursor even when load or the message box throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    bool loaded = false;
    RunLong("读取纳税人信息", "正在读取纳税人信息...", [&] { loaded = m_book.load(); });
    // A failed load is reported, but the table is still filled from whatever the book now holds.
    if (!loaded)
        tolvar::ErrorMsgBox(m_book.lastError());
    setNote(q(m_book.readOnlyText()));
    // In read-only mode the note explains why, and every change button is disabled.
    sbtnAdd->setEnabled(!m_book.readOnly());
    sbtnEdit->setEnabled(!m_book.readOnly());
    sbtnEnd->setEnabled(!m_book.readOnly());
    fill();
}

// Skips the reload when the book already shows the current global work month.
void TaxpayerPage::FollowWork(bool)
{
    const WorkMonth now = WorkMonth::fromGlobals();
    if (m_book.shows(now))
        return;
    m_book.setWork(now);
    lblTitle->setText(QStringLiteral("纳税人信息    ") + workText(now));
    Reload();
}

void TaxpayerPage::fill()
{
    // m_shown maps each table row to an index in m_book.rows(). It is rebuilt on every fill and
    // used only by rowOf.
    m_shown = m_book.search(s(edtSearch->text()));
    const auto &codes = m_book.codes();
    tblTaxpayers->setRowCount(static_cast<int>(m_shown.size()));
    for (int r = 0; r < static_cast<int>(m_shown.size()); ++r) {
        const Taxpayer &t = m_book.rows()[m_shown[r]];
        const QStringList cells = {q(t.gh),
                                   q(t.xm),
                                   q(codes.idTypeName(t.zzlx)),
                                   q(t.zzhm),
                                   q(codes.countryName(t.gj)),
                                   sexText(t.xb),
                                   validityText(t.sdyf),
                                   validityText(t.bdyf)};
        for (int c = 0; c < cells.size(); ++c)
            tblTaxpayers->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    if (!m_shown.empty())
        tblTaxpayers->selectRow(0);
}

// Returns -1 for an out-of-range row, including the -1 currentRow gives when nothing is selected.
int TaxpayerPage::rowOf(int tableRow) const
{
    return tableRow >= 0 && tableRow < static_cast<int>(m_shown.size()) ? m_shown[tableRow] : -1;
}

void TaxpayerPage::edit(Taxpayer t, bool isNew)
{
    Taxpayer saved;
    // saved is filled only when the form saves. Its id picks the row to reselect after the reload.
    auto *dlg = new TaxpayerDialog(m_book, std::move(t), isNew, this, &saved);
    if (dlg->exec() == QDialog::Accepted) { // frees itself when it closes
        const std::int64_t id = saved.id;
        // Reload rebuilds m_shown, so the row of the saved person is searched for again by id. It
        // stays unselected if the current search hides it.
        Reload();
        for (int r = 0; r < tblTaxpayers->rowCount(); ++r)
            if (m_book.rows()[rowOf(r)].id == id)
                tblTaxpayers->selectRow(r);
        tblTaxpayers->setFocus(Qt::OtherFocusReason);
    } else if (m_book.conflict()) {
        Reload(); // the form was closed to read what another operator saved
    }
}

void TaxpayerPage::AddClick()
{
    Taxpayer t;
    // A new person starts with the resident identity type and the kChina country. The type also
    // lets fillFromResidentId act as soon as a number is typed.
    t.zzlx = m_book.codes().residentIdType;
    t.gj = kChina;
    edit(t, true);
}

void TaxpayerPage::EditClick()
{
    const int row = rowOf(tblTaxpayers->currentRow());
    if (row < 0) {
        tolvar::InfoMsgBox("请选择需要修改的纳税人！");
        return;
    }
    edit(m_book.rows()[row], false);
}

void TaxpayerPage::EndClick()
{
    const int row = rowOf(tblTaxpayers->currentRow());
    if (row < 0) {
        tolvar::InfoMsgBox("请选择需要终止有效期的纳税人！");
        return;
    }
    const Taxpayer &t = m_book.rows()[row];
    // The end month is the page's work month, read as YYYYMM by the substr calls below.
    const std::string month = m_book.work().sdyf;
    if (!tolvar::ConfirmMsgBoxA("确定纳税人[" + t.xm + "]从" + month.substr(0, 4) + "年" +
                                month.substr(4, 2) + "月起不再有效吗？"))
        return;
    bool ended = false;
    RunLong("终止有效期", "正在终止纳税人[" + t.xm + "]的有效期...",
            [&, id = t.id] { ended = m_book.endFrom(id, month); });
    if (!ended) {
        // A conflict offers a reload; any other failure only shows the error.
        if (!m_book.conflict())
            tolvar::InfoMsgBox(m_book.lastError());
        else if (tolvar::ConfirmMsgBoxA(m_book.lastError() + "\r\n是否现在重新读取？"))
            Reload();
        return;
    }
    Reload();
}

// ---- The form ----------------------------------------------------------------------------

TaxpayerDialog::TaxpayerDialog(TaxpayerBook &book, Taxpayer t, bool isNew, QWidget *parent,
                               Taxpayer *saved)
    : Tfrm_CustomDlg(parent)
    , m_book(book)
    , m_t(std::move(t))
    , m_new(isNew)
    , m_saved(saved)
{
    setObjectName(QStringLiteral("frm_TaxpayerEdit"));
    SetCaptions(isNew ? QStringLiteral("增加纳税人") : QStringLiteral("修改纳税人"),
                QStringLiteral("纳税人信息"));
    auto *form = new QFormLayout;
    form->setContentsMargins(20, pnlTop->height() + 12, 20, 8);
    form->setVerticalSpacing(2);
    // Puts each widget above a hidden red error label. The label is keyed by the widget name
    // without its three-letter prefix, lowercased, e.g. "edtZzhm" gives "zzhm" and "cboGj" gives
    // "gj". FieldError.field must use these keys to reach a label.
    const auto field = [&](const char *name, const QString &label, QWidget *w) {
        w->setObjectName(QString::fromLatin1(name));
        auto *box = new QWidget(this);
        auto *v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(0);
        v->addWidget(w);
        auto *err = new QLabel(box);
        err->setObjectName(QStringLiteral("lblErr_") + QString::fromLatin1(name).mid(3).toLower());
        err->setStyleSheet(QStringLiteral("color: #C00000;"));
        err->setWordWrap(true); // a long message takes a second line rather than being cut
        QSizePolicy keep = err->sizePolicy();
        // The hidden label keeps its space, so showing an error does not shift the fields below.
        keep.setRetainSizeWhenHidden(true);
        err->setSizePolicy(keep);
        err->hide();
        v->addWidget(err);
        m_errors[QString::fromLatin1(name).mid(3).toLower().toStdString()] = err;
        form->addRow(label, box);
    };
    const TaxpayerCodes &codes = book.codes();
    edtGh = new QLineEdit(q(m_t.gh), this);
    field("edtGh", QStringLiteral("工号"), edtGh);
    edtXm = new QLineEdit(q(m_t.xm), this);
    field("edtXm", QStringLiteral("姓名 *"), edtXm);
    edtXmyw = new QLineEdit(q(m_t.xmyw), this);
    field("edtXmyw", QStringLiteral("英文姓名"), edtXmyw);
    cboZzlx = new QComboBox(this);
    fillCodes(cboZzlx, codes.idTypes, codes.idTypeNames, m_t.zzlx);
    field("cboZzlx", QStringLiteral("证照类型 *"), cboZzlx);
    edtZzhm = new QLineEdit(q(m_t.zzhm), this);
    field("edtZzhm", QStringLiteral("证照号码 *"), edtZzhm);
    cboGj = new QComboBox(this);
    fillCodes(cboGj, codes.countries, codes.countryNames, m_t.gj);
    field("cboGj", QStringLiteral("国籍 *"), cboGj);
    cboXb = new QComboBox(this);
    cboXb->addItem(QString(), QString());
    cboXb->addItem(QStringLiteral("男"), QStringLiteral("1"));
    cboXb->addItem(QStringLiteral("女"), QStringLiteral("2"));
    // An unknown or empty sex code selects the blank entry.
    cboXb->setCurrentIndex(std::max(0, cboXb->findData(q(m_t.xb))));
    field("cboXb", QStringLiteral("性别"), cboXb);
    edtCsny = new QLineEdit(q(m_t.csny), this);
    edtCsny->setPlaceholderText(QStringLiteral("yyyy-mm-dd"));
    field("edtCsny", QStringLiteral("出生日期"), edtCsny);
    edtDh = new QLineEdit(q(m_t.dh), this);
    field("edtDh", QStringLiteral("联系电话"), edtDh);
    edtZz = new QLineEdit(q(m_t.zz), this);
    field("edtZz", QStringLiteral("地址"), edtZz);
    chkSfgd = new QCheckBox(QStringLiteral("股东、投资者"), this);
    chkSfgd->setChecked(m_t.sfgd);
    field("chkSfgd", QString(), chkSfgd);
    chkSfyzs = new QCheckBox(QStringLiteral("在中国境内有住所"), this);
    chkSfyzs->setChecked(m_t.sfyzs);
    field("chkSfyzs", QString(), chkSfyzs);

    sBtnSave = new veltra::TModalSpeedButton(this);
    sBtnSave->setObjectName(QStringLiteral("sBtnSave"));
    sBtnSave->SetCaption(QStringLiteral("保存"));
    sBtnSave->setFixedSize(67, 22);
    sBtnClose->SetCaption(QStringLiteral("取消"));
    sBtnClose->setFixedSize(67, 22);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(sBtnSave);
    buttons->addWidget(sBtnClose);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 12);
    outer->addLayout(form);
    outer->addLayout(buttons);
    buttons->setContentsMargins(20, 0, 20, 0);
    pnlTop->raise();
    Bevel1->hide();
    // Tall enough for every field with its error line.
    setFixedSize(width(), std::max(height(), outer->sizeHint().height() + 40));

    connect(sBtnSave, &veltra::TModalSpeedButton::OnClick, this,
            [this] { guarded("TaxpayerDialog.Save", [this] { SaveClick(); }); });
    connect(sBtnClose, &veltra::TModalSpeedButton::OnClick, this, [this] { reject(); });
    // A field put right loses its message at once; a resident identity number entered fills
    // the sex and birth date.
    const auto changed = [this] {
        guarded("TaxpayerDialog.Changed", [this] {
            fillFromResidentId();
            clearRightedErrors();
        });
    };
    for (QLineEdit *e : {edtGh, edtXm, edtXmyw, edtZzhm, edtCsny, edtDh, edtZz})
        connect(e, &QLineEdit::textChanged, this, changed);
    for (QComboBox *c : {cboZzlx, cboGj, cboXb})
        connect(c, &QComboBox::currentIndexChanged, this, changed);
    // A person stored without them gets them as the form opens.
    if (m_t.zzlx == book.codes().residentIdType)
        m_factsOf = m_t.zzhm;
    // Runs once with the opening values, so a stored resident number can fill an empty birth date
    // or sex.
    fillFromResidentId();
    ApplySkin();
    HookInputMethod();
}

// Works only while the resident identity type is chosen and ResidentIdFacts accepts the number.
// Otherwise it clears m_factsOf, so the same number typed again later counts as newly entered.
void TaxpayerDialog::fillFromResidentId()
{
    const std::string number = s(edtZzhm->text());
    std::string birth, sex;
    if (s(cboZzlx->currentData().toString()) != m_book.codes().residentIdType ||
        !ResidentIdFacts(number, birth, sex)) {
        m_factsOf.clear();
        return;
    }
    // A number entered decides both; the one the form opened with fills what the record lacks.
    const bool entered = number != m_factsOf;
    // m_factsOf is updated before the fields are set, so the textChanged and index changes those
    // sets cause re-enter this method with entered false and leave them alone.
    m_factsOf = number;
    // Example: the form opens with number N and no birth date; m_factsOf is N, entered is false,
    // and only the empty birth date is filled. If the user then types a valid M, entered is true
    // and both are overwritten.
    if (entered || edtCsny->text().trimmed().isEmpty())
        edtCsny->setText(q(birth));
    if (entered || s(cboXb->currentData().toString()).empty())
        cboXb->setCurrentIndex(std::max(0, cboXb->findData(q(sex))));
}

// Only hides messages, never shows new ones, so errors appear first on save. Validation is skipped
// while no message is visible.
void TaxpayerDialog::clearRightedErrors()
{
    std::vector<QLabel *> shown;
    for (auto &[field, label] : m_errors)
        if (!label->isHidden())
            shown.push_back(label);
    if (shown.empty())
        return;
    std::set<std::string> wrong;
    for (const FieldError &e : m_book.validate(collect()))
        wrong.insert(e.field);
    for (auto &[field, label] : m_errors)
        if (!wrong.count(field))
            label->hide();
}

// Returns null for a field with no label on the form.
QLabel *TaxpayerDialog::errorLabel(const std::string &field) const
{
    const auto it = m_errors.find(field);
    return it == m_errors.end() ? nullptr : it->second;
}

Taxpayer TaxpayerDialog::collect() const
{
    // Starts from the record the form opened with, so fields the form does not show, such as id,
    // carry through to the save.
    Taxpayer t = m_t;
    t.gh = s(edtGh->text());
    t.xm = s(edtXm->text());
    t.xmyw = s(edtXmyw->text());
    t.zzlx = s(cboZzlx->currentData().toString());
    t.zzhm = s(edtZzhm->text());
    t.gj = s(cboGj->currentData().toString());
    t.xb = s(cboXb->currentData().toString());
    t.csny = s(edtCsny->text());
    t.dh = s(edtDh->text());
    t.zz = s(edtZz->text());
    t.sfgd = chkSfgd->isChecked();
    t.sfyzs = chkSfyzs->isChecked();
    return t;
}

void TaxpayerDialog::showErrors(const std::vector<FieldError> &errors)
{
    // Clears every old message first, so after a successful save no message remains. Errors for
    // fields without a label are skipped here.
    for (auto &[field, label] : m_errors)
        label->hide();
    for (const FieldError &e : errors)
        if (QLabel *label = errorLabel(e.field)) {
            label->setText(q(e.text));
            label->show();
        }
    // Tall enough for messages that took a second line.
    layout()->activate();
    // The form only grows to fit messages and never shrinks back.
    if (const int need = layout()->sizeHint().height(); need > height())
        setFixedSize(width(), need);
}

void TaxpayerDialog::SaveClick()
{
    Taxpayer t = collect();
    std::vector<FieldError> errors;
    bool ok = false;
    RunLong("保存纳税人信息", "正在保存纳税人[" + t.xm + "]的信息...",
            [&] { ok = m_new ? m_book.add(t, errors) : m_book.update(t, errors); });
    // The messages are shown before the outcome is checked, so field errors appear even when a
    // message box follows.
    showErrors(errors);
    if (!ok) {
        std::string text;
        // Every field error is joined with CRLF, including those with no label on the form.
        // lastError is used only when no field error came back.
        for (const FieldError &e : errors)
            text += (text.empty() ? "" : "\r\n") + e.text;
        if (text.empty())
            text = m_book.lastError();
        // Another operator saved the person meanwhile: offer to close and read again.
        if (!m_book.conflict())
            tolvar::InfoMsgBox(text);
        else if (tolvar::ConfirmMsgBoxA(text + "\r\n是否关闭本窗口并重新读取纳税人信息？"))
            reject();
        return;
    }
    m_t = t;
    // m_saved is written before accept, because the page reads the saved id once exec returns.
    if (m_saved)
        *m_saved = t;
    accept();
}

} // namespace qelv::tally
