/*
 * Shows a modal Qt form to register a withholding agent in kjywrxxb. OpenWindow first runs a query
 * that matches no rows, so an unreachable table fails before any window opens. The form fills the
 * code and name from the enterprise globals and locks the tax number when one is already set. OK
 * calls confirm, which checks the fields in a fixed order, queries for the code and inserts the
 * row. Only after the insert succeeds does it store the three globals and close the form. Each
 * refusal keeps the form open, shows a red message and frames the field at fault, and typing in a
 * field clears its frame.
 */
#include "qelv/paramstore/openwindow.h"

#include "qelv/core/guard.h"
#include "qelv/core/qtext.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string_view>

namespace qelv::paramstore {

namespace {

// Ordinary strings, so they can be joined with + to build the allowed sets. The tax number leaves
// out kLowerLetters, so lower case is refused there while the code accepts both cases.
const std::string kDigits = "0123456789";
const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kLowerLetters = "abcdefghijklmnopqrstuvwxyz";

// A value that is only spaces becomes empty and is refused as missing. The result is UTF-8, so
// each non-ASCII character takes several bytes that match none of the ASCII sets.
std::string trimmed(const QLineEdit *e)
{
    return e->text().trimmed().toStdString();
}

// The registration form. Its fields carry the column names of kjywrxxb as object names.
class Tfrm_RegisterAgent : public QDialog
{
public:
    // The object name is what the tests use to recognize the active modal dialog.
    Tfrm_RegisterAgent()
    {
        setObjectName(QStringLiteral("Tfrm_RegisterAgent"));
        setWindowTitle(QStringLiteral("扣缴义务人登记"));
        setMinimumWidth(520);
        auto *layout = new QVBoxLayout(this);
        auto *note = new QLabel(QStringLiteral(
                                    "本地系统中没有当前企业的扣缴义务人信息，请按税务登记信息填写后点“确定”继续；"
                                    "注明“可不填”的栏目可以留空。"),
                                this);
        note->setWordWrap(true);
        layout->addWidget(note);
        auto *form = new QFormLayout;
        layout->addLayout(form);
        // Read once here: a non-empty value fixes the field for the life of the form.
        const std::string number = gsCurrentEnterpriseSwdjzh.get();
        // setMaxLength counts characters, and setText silently cuts a longer prefill from the
        // globals to that length.
        edtKjywrbm = field(form, "KJYWRBM", QStringLiteral("扣缴义务人编码："), 30,
                           QStringLiteral("税务机关核发的扣缴义务人编码，数字或字母"));
        edtKjywrmc = field(form, "KJYWRMC", QStringLiteral("扣缴义务人名称："), 200,
                           QStringLiteral("单位全称，与税务登记证件一致"));
        edtNsrsbh = field(form, "NSRSBH", QStringLiteral("纳税人识别号："), 30,
                          QStringLiteral("15、18或20位数字或大写字母"));
        edtZgswjgmc = field(form, "ZGSWJGMC", QStringLiteral("主管税务机关："), 200,
                            QStringLiteral("如：北京市海淀区税务局（可不填）"));
        edtDz = field(form, "DZ", QStringLiteral("地址："), 200,
                      QStringLiteral("单位的经营地址（可不填）"));
        edtYzbm = field(form, "YZBM", QStringLiteral("邮政编码："), 10,
                        QStringLiteral("6位数字（可不填）"));
        edtDh = field(form, "DH", QStringLiteral("联系电话："), 50,
                      QStringLiteral("如：010-12345678（可不填）"));
        edtKjywrbm->setText(q(gsCurrentEnterpriseId.get()));
        edtKjywrmc->setText(q(gsCurrentEnterpriseName.get()));
        // A read-only number also skips confirm's format check, because confirm decides which
        // number to check by looking at isReadOnly().
        if (!number.empty()) {
            edtNsrsbh->setText(q(number));
            edtNsrsbh->setReadOnly(true);
            edtNsrsbh->setToolTip(QStringLiteral("当前企业的纳税人识别号，不能修改"));
        }
        // Tests read the refusal message through this object name.
        lblError = new QLabel(this);
        lblError->setObjectName(QStringLiteral("lblError"));
        lblError->setStyleSheet(QStringLiteral("color: #c00000"));
        lblError->setWordWrap(true);
        layout->addWidget(lblError);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        layout->addWidget(buttons);
        // OK is not wired to accept, so the form closes only when confirm calls accept() itself.
        // Cancel closes it at once with Rejected.
        connect(buttons, &QDialogButtonBox::accepted, this,
                [this] { guarded("Tfrm_RegisterAgent::confirm", [this] { confirm(); }); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

private:
    // An edit with its hint shown while it is empty and as its tool tip.
    QLineEdit *field(QFormLayout *form, const char *column, const QString &label, int length,
                     const QString &hint)
    {
        // The object name is "edt" followed by the column name, for example "edtKJYWRBM", which is
        // how the tests find each field.
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edt") + QString::fromLatin1(column));
        edit->setMaxLength(length);
        edit->setPlaceholderText(hint);
        edit->setToolTip(hint);
        form->addRow(label, edit);
        // textEdited fires only for user edits, so filling a field with setText leaves its frame
        // in place.
        connect(edit, &QLineEdit::textEdited, this, [edit] { unmark(edit); });
        return edit;
    }

    // The message names what is wrong; the field in question is framed and takes the focus.
    void refuse(const QString &text, QLineEdit *wrong = nullptr)
    {
        // All frames are cleared first so that at most one field is ever framed. Database errors
        // pass no field, so they leave none framed.
        lblError->setText(text);
        for (QLineEdit *e : findChildren<QLineEdit *>())
            unmark(e);
        if (wrong) {
            wrong->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #c00000; }"));
            wrong->setFocus();
        }
    }
    static void unmark(QLineEdit *e) { e->setStyleSheet(QString()); }

    // Every character of text is one of allowed.
    static bool onlyOf(const std::string &text, std::string_view allowed)
    {
        // Empty text passes, so callers test for empty first.
        return text.find_first_not_of(allowed) == std::string::npos;
    }

    void confirm()
    {
        const std::string code = trimmed(edtKjywrbm);
        const std::string name = trimmed(edtKjywrmc);
        const std::string number = trimmed(edtNsrsbh);
        const std::string postcode = trimmed(edtYzbm);
        const std::string phone = trimmed(edtDh);
        // Checks stop at the first failure, so only one problem is shown at a time, in the order
        // code, name, number, postal code and phone.
        if (code.empty())
            return refuse(QStringLiteral("请输入扣缴义务人编码！"), edtKjywrbm);
        if (!onlyOf(code, kDigits + kLetters + kLowerLetters))
            return refuse(QStringLiteral("扣缴义务人编码只能由数字和字母组成！"), edtKjywrbm);
        if (name.empty())
            return refuse(QStringLiteral("请输入扣缴义务人名称！"), edtKjywrmc);
        if (number.empty())
            return refuse(QStringLiteral("请输入纳税人识别号！"), edtNsrsbh);
        // A number given by the company is taken as it is; a typed one is checked.
        if (!edtNsrsbh->isReadOnly() &&
            (!onlyOf(number, kDigits + kLetters) ||
             (number.size() != 15 && number.size() != 18 && number.size() != 20)))
            return refuse(QStringLiteral("纳税人识别号应为15、18或20位数字或大写字母！"),
                          edtNsrsbh);
        // Optional field: it is checked only when something was typed, and "2000" fails because it
        // is not 6 digits.
        if (!postcode.empty() && (postcode.size() != 6 || !onlyOf(postcode, kDigits)))
            return refuse(QStringLiteral("邮政编码应为6位数字！"), edtYzbm);
        // Only ASCII digits, spaces and the characters in "-+()" pass, so any Chinese character,
        // such as "转", is refused.
        if (!phone.empty() && !onlyOf(phone, kDigits + "-+() "))
            return refuse(QStringLiteral("联系电话只能包含数字、空格、“-”、“+”和括号！"), edtDh);
        // The code is bound as a parameter, not pasted into the SQL text.
        tabula::Query found;
        if (!tabula::ExecADOQuery("SELECT 1 FROM kjywrxxb WHERE kjywrbm = ?", found, true, {code}))
            return refuse(QStringLiteral("查询扣缴义务人信息出错：") + q(tabula::lastError()));
        // Any row means the code exists. The message shows the code itself in brackets.
        if (!found.eof())
            return refuse(QStringLiteral("扣缴义务人编码[%1]已经登记！").arg(q(code)), edtKjywrbm);
        tabula::Query none;
        // Empty optional fields are passed as empty strings. The last two values are the constant
        // "1" and the number 0.
        if (!tabula::ExecADOQuery(
                "INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjgmc, dz, yzbm, dh, sfss, gxbz) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                none, false,
                {code, name, number, trimmed(edtZgswjgmc), trimmed(edtDz), postcode, phone,
                 std::string("1"), 0}))
            return refuse(QStringLiteral("保存扣缴义务人信息出错：") + q(tabula::lastError()));
        // Stored only after the insert succeeds, so a refusal or Cancel leaves the globals as they
        // were.
        gsCurrentEnterpriseId = code;
        gsCurrentEnterpriseName = name;
        gsCurrentEnterpriseSwdjzh = number;
        accept();
    }

    // Created in the constructor and owned by the dialog through Qt's parent links.
    QLineEdit *edtKjywrbm;
    QLineEdit *edtKjywrmc;
    QLineEdit *edtNsrsbh;
    QLineEdit *edtZgswjgmc;
    QLineEdit *edtDz;
    QLineEdit *edtYzbm;
    QLineEdit *edtDh;
    QLabel *lblError;
};

} // namespace

// The probe fails only when the connection or the table cannot be used, and then no window is
// shown. Refusals inside the form never reach Msg, and after a successful probe Msg is not
// written.
bool OpenWindow(std::string &Msg)
{
    tabula::Query probe;
    if (!tabula::ExecADOQuery("SELECT 1 FROM kjywrxxb WHERE 1 = 0", probe, true)) {
        Msg = "无法读取扣缴义务人信息：" + tabula::lastError();
        return false;
    }
    Tfrm_RegisterAgent dialog;
    // exec() blocks until confirm accepts or Cancel rejects; the dialog lives on the stack for
    // that time.
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qelv::paramstore
