#include "qelv/paramstore/openwindow.h"

#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace qelv::paramstore {

namespace {

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

std::string trimmed(const QLineEdit *e)
{
    return e->text().trimmed().toStdString();
}

// The registration form. Its fields carry the column names of kjywrxxb as object names.
class Tfrm_RegisterAgent : public QDialog
{
public:
    Tfrm_RegisterAgent()
    {
        setObjectName(QStringLiteral("Tfrm_RegisterAgent"));
        setWindowTitle(QStringLiteral("扣缴义务人登记"));
        auto *layout = new QVBoxLayout(this);
        auto *note = new QLabel(QStringLiteral(
                                    "本地系统中没有当前企业的扣缴义务人信息，请登记后继续。"),
                                this);
        note->setWordWrap(true);
        layout->addWidget(note);
        auto *form = new QFormLayout;
        layout->addLayout(form);
        const std::string number = gsCurrentEnterpriseSwdjzh.get();
        edtKjywrbm = field(form, "KJYWRBM", QStringLiteral("扣缴义务人编码："), 30);
        edtKjywrmc = field(form, "KJYWRMC", QStringLiteral("扣缴义务人名称："), 200);
        edtNsrsbh = field(form, "NSRSBH", QStringLiteral("纳税人识别号："), 30);
        edtZgswjgmc = field(form, "ZGSWJGMC", QStringLiteral("主管税务机关："), 200);
        edtDz = field(form, "DZ", QStringLiteral("地址："), 200);
        edtYzbm = field(form, "YZBM", QStringLiteral("邮政编码："), 10);
        edtDh = field(form, "DH", QStringLiteral("联系电话："), 50);
        edtKjywrmc->setText(q(gsCurrentEnterpriseName.get()));
        if (!number.empty()) {
            edtNsrsbh->setText(q(number));
            edtNsrsbh->setReadOnly(true);
        }
        lblError = new QLabel(this);
        lblError->setObjectName(QStringLiteral("lblError"));
        lblError->setStyleSheet(QStringLiteral("color: #c00000"));
        lblError->setWordWrap(true);
        layout->addWidget(lblError);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this,
                [this] { guarded("Tfrm_RegisterAgent::confirm", [this] { confirm(); }); });
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

private:
    QLineEdit *field(QFormLayout *form, const char *column, const QString &label, int length)
    {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edt") + QString::fromLatin1(column));
        edit->setMaxLength(length);
        form->addRow(label, edit);
        return edit;
    }

    void refuse(const QString &text) { lblError->setText(text); }

    void confirm()
    {
        const std::string code = trimmed(edtKjywrbm);
        const std::string name = trimmed(edtKjywrmc);
        const std::string number = trimmed(edtNsrsbh);
        if (code.empty())
            return refuse(QStringLiteral("请输入扣缴义务人编码！"));
        if (name.empty())
            return refuse(QStringLiteral("请输入扣缴义务人名称！"));
        if (number.empty())
            return refuse(QStringLiteral("请输入纳税人识别号！"));
        tabula::Query found;
        if (!tabula::ExecADOQuery("SELECT 1 FROM kjywrxxb WHERE kjywrbm = ?", found, true, {code}))
            return refuse(QStringLiteral("查询扣缴义务人信息出错：") + q(tabula::lastError()));
        if (!found.eof())
            return refuse(QStringLiteral("扣缴义务人编码[%1]已经登记！").arg(q(code)));
        tabula::Query none;
        if (!tabula::ExecADOQuery(
                "INSERT INTO kjywrxxb (kjywrbm, kjywrmc, nsrsbh, zgswjgmc, dz, yzbm, dh, sfss, gxbz) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                none, false,
                {code, name, number, trimmed(edtZgswjgmc), trimmed(edtDz), trimmed(edtYzbm),
                 trimmed(edtDh), std::string("1"), 0}))
            return refuse(QStringLiteral("保存扣缴义务人信息出错：") + q(tabula::lastError()));
        gsCurrentEnterpriseId = code;
        gsCurrentEnterpriseName = name;
        gsCurrentEnterpriseSwdjzh = number;
        accept();
    }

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

bool OpenWindow(std::string &Msg)
{
    tabula::Query probe;
    if (!tabula::ExecADOQuery("SELECT 1 FROM kjywrxxb WHERE 1 = 0", probe, true)) {
        Msg = "无法读取扣缴义务人信息：" + tabula::lastError();
        return false;
    }
    Tfrm_RegisterAgent dialog;
    return dialog.exec() == QDialog::Accepted;
}

} // namespace qelv::paramstore
