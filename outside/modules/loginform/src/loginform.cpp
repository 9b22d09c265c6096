// The login module: LoadLoginForm checks the operator (from the command line when both code and
// password were given, else in the dialog Tfrm_Login); InitGlobalUserInfo fills the operator bag;
// FilterUserAuthrz keeps every right the registry gave.

#include "qelv/conduit/database.h"
#include "qelv/conduit/registry.h"
#include "qelv/core/funcparams.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/log.h"
#include "qelv/loginform/password.h"
#include "qelv/loginform/session.h"
#include "qelv/platform/moduleabi.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

namespace {

// One row of XT_CZY: code is CZY_DM, name CZY_MC, category CZY_LB.
struct Operator
{
    std::string code, name, category;
};

// The key derivation takes a noticeable time: it runs on a worker while the GUI thread goes on
// with queued work and painting (user input waits, so a second click cannot start another check).
// The GUI thread looks for the result every 0.2 ms instead of sleeping until the worker wakes it:
// a woken thread can take milliseconds to run again on a virtual machine.
bool matchesAside(const std::string &password,
                  const std::optional<qelv::loginform::StoredPassword> &stored)
{
    // The worker writes matches and done through references to these locals; the join before
    // return keeps them alive until the worker has finished.
    bool matches = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        matches = qelv::loginform::loginPasswordMatches(stored, password);
        // Release here and acquire in the loop make the worker's write to matches visible to this
        // thread.
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire)) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        // Checked again so no 0.2 ms sleep follows a worker that finished while events were
        // processed.
        if (!done.load(std::memory_order_acquire))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    return matches;
}

// The operator when code and password match a row of XT_CZY.
std::optional<Operator> checkOperator(const std::string &code, const std::string &password,
                                      std::string &error)
{
    std::string err;
    auto con = qelv::conduit::GetADOCon("MainAppCon", err);
    if (!con) {
        error = "主系统数据库未连接：" + err;
        return std::nullopt;
    }
    auto q = con->query("SELECT CZY_MC, CZY_LB, SALT, PWDHASH, ROUNDS FROM XT_CZY WHERE CZY_DM = ?",
                        {qelv::Variant(code)});
    // An unknown code is checked as long as a known one.
    std::optional<qelv::loginform::StoredPassword> stored;
    // No row leaves stored empty, and loginPasswordMatches then still runs a derivation of
    // kPasswordRounds before refusing.
    if (!q.eof())
        stored = qelv::loginform::StoredPassword{
            q["SALT"].toString(), q["PWDHASH"].toString(),
            q["ROUNDS"].toInt(qelv::loginform::kPasswordRounds)};
    if (!matchesAside(password, stored)) {
        // The same message for an unknown code and a wrong password.
        error = "操作员代码或口令不正确！";
        return std::nullopt;
    }
    // A match needs a stored row, so q still stands on that row here.
    return Operator{code, q["CZY_MC"].toString(), q["CZY_LB"].toString()};
}

// Looks up a code without any password check; InitGlobalUserInfo uses it for the code
// LoadLoginForm answered.
std::optional<Operator> operatorByCode(const std::string &code)
{
    std::string err;
    auto con = qelv::conduit::GetADOCon("MainAppCon", err);
    if (!con)
        return std::nullopt;
    auto q = con->query("SELECT CZY_MC, CZY_LB FROM XT_CZY WHERE CZY_DM = ?", {qelv::Variant(code)});
    if (q.eof())
        return std::nullopt;
    return Operator{code, q["CZY_MC"].toString(), q["CZY_LB"].toString()};
}

std::string bufferText(char **buffer)
{
    return buffer && *buffer ? qelv::ReadParamBuffer(*buffer) : std::string();
}

void answer(char **buffer, const std::string &text)
{
    if (buffer && *buffer)
        qelv::WriteParamBuffer(*buffer, text);
}

// Clears the whole buffer and leaves only ResultMsgStr; the reason is empty when the operator
// cancelled.
void fail(char **buffer, const std::string &reason)
{
    answer(buffer, "");
    if (buffer && *buffer)
        qelv::SetBufferParamsValue(*buffer, "ResultMsgStr", reason);
}

// The TPSession put into the operator bag: it logs the entry of the default sub-application and
// never blocks a company switch.
class Session : public qelv::loginform::TPSession
{
public:
    explicit Session(std::string code)
        : m_code(std::move(code))
    {}
    void DefaultEntered() override { qelv::keystone::Info("1", "操作员[" + m_code + "]进入系统"); }
    int CompanySwitchBlocked() override { return 0; }

private:
    std::string m_code;
};

class LoginDialog : public QDialog
{
public:
    // Builds code and password fields, an error label and login and exit buttons; focus goes to
    // the password when a code was given.
    explicit LoginDialog(const std::string &code)
    {
        setObjectName(QStringLiteral("Tfrm_Login"));
        setWindowTitle(QStringLiteral("用户登录"));
        auto *layout = new QVBoxLayout(this);
        auto *form = new QFormLayout;
        m_code = new QLineEdit(QString::fromStdString(code), this);
        m_code->setObjectName(QStringLiteral("edtCode"));
        m_password = new QLineEdit(this);
        m_password->setObjectName(QStringLiteral("edtPassword"));
        m_password->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("操作员代码："), m_code);
        form->addRow(QStringLiteral("口令："), m_password);
        layout->addLayout(form);
        m_error = new QLabel(this);
        m_error->setObjectName(QStringLiteral("lblError"));
        m_error->setStyleSheet(QStringLiteral("color: #c00000"));
        layout->addWidget(m_error);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("登录"));
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("退出"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::tryLogin);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        (code.empty() ? m_code : m_password)->setFocus();
    }
    // Empty until tryLogin finds a matching operator; LoadLoginForm reads it after exec.
    std::optional<Operator> result;
    void setError(const QString &text) { m_error->setText(text); }

private:
    // Runs on the login button while the dialog stays open: success closes it as accepted, failure
    // shows the reason and keeps it open for another try.
    void tryLogin()
    {
        std::string error;
        result = checkOperator(m_code->text().trimmed().toStdString(),
                               m_password->text().toStdString(), error);
        // Cleared after every try, so a refused password is not left in the field.
        m_password->clear();
        if (result)
            accept();
        else
            setError(QString::fromStdString(error));
    }
    QLineEdit *m_code;
    QLineEdit *m_password;
    QLabel *m_error;
};

} // namespace

// Checks the operator without a dialog only when both code and password arrived; otherwise, or
// when that check failed, the dialog opens with the code filled in and the reason shown. Returns 1
// with the operator's code and category, 0 on cancel or error.
QELV_MODULE_EXPORT int LoadLoginForm(void *, char **buffer)
{
    try {
        std::string in = bufferText(buffer);
        std::string code = qelv::GetFuncParamsValue(in, "pamCZY_DM");
        if (code.empty())
            code = qelv::GetFuncParamsValue(in, "CZY_DM");
        std::string password = qelv::GetFuncParamsValue(in, "pamPWD");
        std::optional<Operator> op;
        std::string error;
        if (!code.empty() && !password.empty())
            op = checkOperator(code, password, error);
        // Overwrites the local copy of the password with zeros once it has been used.
        password.assign(password.size(), '\0');
        if (!op) {
            LoginDialog dialog(code);
            if (!error.empty())
                dialog.setError(QString::fromStdString(error));
            if (dialog.exec() != QDialog::Accepted || !dialog.result) {
                fail(buffer, ""); // cancelled by the operator
                return 0;
            }
            op = dialog.result;
        }
        // Replaces the whole input: for code 001 of category 2 the buffer becomes
        // CZY_DM=001;CZY_LB=2, and nothing else read from it, such as pamPWD, is passed back.
        answer(buffer, "CZY_DM=" + op->code + ";CZY_LB=" + op->category);
        return 1;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "登录模块出错");
        return 0;
    }
}

// Reads CZY_DM from the buffer and fails when no XT_CZY row or no operator bag exists; otherwise
// it writes code, name and category to the bag together with a new Session for that code.
QELV_MODULE_EXPORT int InitGlobalUserInfo(void *, char **buffer)
{
    try {
        std::string code = qelv::GetFuncParamsValue(bufferText(buffer), "CZY_DM");
        auto op = operatorByCode(code);
        if (!op) {
            fail(buffer, "操作员[" + code + "]不存在！");
            return 0;
        }
        qelv::TDataVO *bag = qelv::keystone::GetUserInfoVO();
        if (!bag) {
            fail(buffer, "操作员信息不可用");
            return 0;
        }
        bag->setStringParameter("CZY_DM", op->code);
        bag->setStringParameter("CZY_MC", op->name);
        bag->setStringParameter("CZY_LB", op->category);
        // Each call puts a new Session under TPSession.
        bag->setObjectParameter("TPSession", new Session(op->code));
        return 1;
    } catch (const std::exception &e) {
        fail(buffer, e.what());
        return 0;
    } catch (...) {
        fail(buffer, "登录模块出错");
        return 0;
    }
}

QELV_MODULE_EXPORT int FilterUserAuthrz(void *, char **)
{
    return 1;
}

// Nothing to release: the module keeps no state between calls.
QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
