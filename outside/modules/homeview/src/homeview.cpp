// The start page of the shell's own entry, docked into the view form.

#include "qelv/keystone/frameinterface.h"
#include "qelv/platform/moduleabi.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Null until the first page is built and again once Qt destroys it with its parent, so ShowFrmView
// then builds a new one.
QPointer<QWidget> g_page;

// The bag's string under key with an empty default, or an empty QString when there is no bag.
QString bagText(qelv::TDataVO *bag, const char *key)
{
    return bag ? QString::fromStdString(bag->getStringParameter(key, "")) : QString();
}

} // namespace

QELV_MODULE_EXPORT int InitSubApp(void *, char **)
{
    return 1;
}

// Builds the page on the first call that has a view form and refreshes the welcome text on every
// call; answers 0 only when no page exists and none could be built.
QELV_MODULE_EXPORT int ShowFrmView(void *, void *viewForm, char **)
{
    auto *parent = static_cast<QWidget *>(viewForm);
    if (!g_page && parent) {
        g_page = new QWidget(parent);
        g_page->setObjectName(QStringLiteral("HomePage"));
        g_page->setProperty("qelvForm", true);
        auto *layout = new QVBoxLayout(g_page);
        auto *label = new QLabel(g_page);
        label->setObjectName(QStringLiteral("lblWelcome"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        // A view form without a layout still owns the page but does not place it.
        if (parent->layout())
            parent->layout()->addWidget(g_page);
    }
    if (!g_page)
        return 0;
    auto *user = qelv::keystone::GetUserInfoVO();
    auto *company = qelv::keystone::GetCompanyInfoVO();
    if (auto *label = g_page->findChild<QLabel *>(QStringLiteral("lblWelcome"))) {
        label->setText(QStringLiteral("操作员：[%1]%2\n扣缴义务人：[%3]%4\n\n请在左侧选择业务系统。")
                           .arg(bagText(user, "CZY_DM"), bagText(user, "CZY_MC"),
                                bagText(company, "QYSBH"), bagText(company, "QYMC")));
    }
    g_page->show();
    return 1;
}

QELV_MODULE_EXPORT int FreeDLLProc(void *, char **)
{
    return 1;
}
