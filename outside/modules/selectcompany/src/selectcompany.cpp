// The company module: LoadSelectCompanyForm lets the operator choose one of the withholding
// agents of the main database (table KJYWRXXB) and answers its QYID; InitGlobalCompanyInfo fills
// the company bag of the chosen agent, with the region code its unified credit code carries and
// the agent's data the company manager keeps for it.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/platform/moduleabi.h"
#include "qelv/rollcall/rollcall.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <vector>

namespace {

// One row of KJYWRXXB: id is KJYWRBM, taxNumber NSRSBH, name KJYWRMC.
struct Company
{
    std::string id, taxNumber, name;
};

// All agents ordered by KJYWRBM; error is set only when the main connection is missing, so an
// empty list with no error means an empty table.
std::vector<Company> companies(std::string &error)
{
    std::vector<Company> list;
    std::string err;
    auto con = qelv::conduit::GetADOCon("MainAppCon", err);
    if (!con) {
        error = "主系统数据库未连接：" + err;
        return list;
    }
    auto q = con->query("SELECT KJYWRBM, NSRSBH, KJYWRMC FROM KJYWRXXB ORDER BY KJYWRBM");
    for (; !q.eof(); q.next())
        list.push_back({q["KJYWRBM"].toString(), q["NSRSBH"].toString(), q["KJYWRMC"].toString()});
    return list;
}

// The administrative region of an 18-character unified credit code (its third to eighth
// characters); empty for any other tax number.
std::string regionOf(const std::string &taxNumber)
{
    // For example, an 18-character number with 123456 at its third to eighth places gives 123456;
    // a 15-character number, or one with a letter there, gives empty.
    if (taxNumber.size() != 18)
        return {};
    const std::string region = taxNumber.substr(2, 6);
    for (char c : region)
        if (c < '0' || c > '9')
            return {};
    return region;
}

std::string bufferText(char **buffer)
{
    return buffer && *buffer ? qelv::ReadParamBuffer(*buffer) : std::string();
}

// Clears the buffer and leaves only ResultMsgStr; the reason is empty when the operator went back
// to login.
void fail(char **buffer, const std::string &reason)
{
    if (buffer && *buffer) {
        qelv::WriteParamBuffer(*buffer, "");
        qelv::SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
    }
}

class CompanyDialog : public QDialog
{
public:
    // Lists every agent and preselects the row whose id equals current, else the first row; when
    // ids repeat, the last matching row wins.
    CompanyDialog(const std::vector<Company> &list, const std::string &current)
    {
        setObjectName(QStringLiteral("Tfrm_SelectCompany"));
        setWindowTitle(QStringLiteral("选择扣缴义务人"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("请选择要登录的扣缴义务人："), this));
        m_list = new QTreeWidget(this);
        m_list->setObjectName(QStringLiteral("lvCompanies"));
        m_list->setHeaderLabels(
            {QStringLiteral("编码"), QStringLiteral("纳税人识别号"), QStringLiteral("名称")});
        m_list->setRootIsDecorated(false);
        for (const auto &c : list) {
            auto *item = new QTreeWidgetItem(m_list, {QString::fromStdString(c.id),
                                                      QString::fromStdString(c.taxNumber),
                                                      QString::fromStdString(c.name)});
            // The first row becomes current, and a later row of the current id takes its place.
            if (c.id == current || !m_list->currentItem())
                m_list->setCurrentItem(item);
        }
        m_list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        layout->addWidget(m_list);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("返回登录"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        // A double-click chooses the row as the OK button does.
        connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
        resize(520, 320);
    }
    // The id of the selected row from column 0, empty when no row is selected.
    std::string chosen() const
    {
        auto *item = m_list->currentItem();
        return item ? item->text(0).toStdString() : std::string();
    }

private:
    QTreeWidget *m_list;
};

} // namespace

// Shows the dialog with the input's QYID preselected and answers the input with QYID set to the
// chosen id, other keys kept; answers 0 when the database is not reachable, the table is empty,
// the operator cancels or the answer does not fit.
QELV_MODULE_EXPORT int LoadSelectCompanyForm(void *, char **buffer)
{
    try {
        std::string in = bufferText(buffer);
        std::string error;
        auto list = companies(error);
        if (!error.empty()) {
            fail(buffer, error);
            return 0;
        }
        if (list.empty()) {
            fail(buffer, "没有可选择的扣缴义务人！");
            return 0;
        }
        CompanyDialog dialog(list, qelv::GetFuncParamsValue(in, "QYID"));
        if (dialog.exec() != QDialog::Accepted || dialog.chosen().empty()) {
            fail(buffer, ""); // back to the login form
            return 0;
        }
        std::string out = qelv::SetFuncParamsValue(in, "QYID", dialog.chosen());
        // WriteParamBuffer refuses an answer that does not fit the buffer.
        if (!qelv::WriteParamBuffer(*buffer, out)) {
            fail(buffer, "参数过长");
            return 0;
        }
        return 1;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "选择企业模块出错");
        return 0;
    }
}

// Fills the company bag from the agent whose id is the buffer's QYID, reading the table again to
// find it.
QELV_MODULE_EXPORT int InitGlobalCompanyInfo(void *, char **buffer)
{
    try {
        std::string id = qelv::GetFuncParamsValue(bufferText(buffer), "QYID");
        std::string error;
        for (const auto &c : companies(error)) {
            if (c.id != id)
                continue;
            qelv::TDataVO *bag = qelv::keystone::GetCompanyInfoVO();
            // Without a company bag the loop ends and the failure answer below is given.
            if (!bag)
                break;
            bag->setStringParameter("QYID", c.id);
            bag->setStringParameter("QYSBH", c.taxNumber);
            bag->setStringParameter("QYMC", c.name);
            bag->setStringParameter("KJYWRBM", c.id);
            // Empty when the tax number is not an 18-character code with digits in the region
            // places.
            bag->setStringParameter("XZQHDM", regionOf(c.taxNumber));
            // What the company manager keeps for this company; nothing of another company.
            for (const char *name : {"QYDSXX", "QYJCXX"}) {
                // A found object is handed to the bag by release; otherwise the key is removed so
                // an object left from an earlier call does not remain.
                if (auto kept = qelv::rollcall::KeptData(c.id, name))
                    bag->setObjectParameter(name, kept.release());
                else
                    bag->delParameter(name);
            }
            return 1;
        }
        // A non-empty error means the connection was missing; otherwise no agent has that id, an
        // empty id included.
        fail(buffer, error.empty() ? "扣缴义务人[" + id + "]不存在！" : error);
        return 0;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "选择企业模块出错");
        return 0;
    }
}

// Nothing to release: the module keeps no state between calls.
QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
