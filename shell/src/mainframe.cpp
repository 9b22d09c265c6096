#include "mainframe.h"

#include "shellhelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qelv::shell {

MainFrame::MainFrame(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("Tfrm_MainFrame"));
    setWindowTitle(QStringLiteral("Orvex"));
    auto* splitter = new QSplitter(this);
    m_bar = new QToolBox(splitter);
    m_bar->setObjectName(QStringLiteral("ls_ListBox"));
    m_bar->setMinimumWidth(50);
    m_tabs = new QTabWidget(splitter);
    m_tabs->setObjectName(QStringLiteral("pcWindows"));
    m_client = new QWidget;
    m_client->setObjectName(QStringLiteral("pnl_Client"));
    auto* clientLayout = new QVBoxLayout(m_client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    m_tabs->addTab(m_client, QStringLiteral("快速向导"));
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({180, 800});
    setCentralWidget(splitter);
    connect(m_bar, &QToolBox::currentChanged, this, &MainFrame::onGroupChanged);
    tmLoadDefault.setSingleShot(true);
    connect(&tmLoadDefault, &QTimer::timeout, this, [this] {
        try {
            if (onLoadDefault)
                onLoadDefault();
        } catch (...) {
        }
    });
    m_handle = platform::MessageBus::instance().registerReceiver(
        "Tfrm_MainFrame", [this](platform::WindowHandle, const platform::WindowMessage& msg) -> std::int64_t {
            if (msg.id == FM_ACTIVATEINSTANCE)
                activateInstance();
            return 0;
        });
}

MainFrame::~MainFrame()
{
    platform::MessageBus::instance().unregisterReceiver(m_handle);
}

void MainFrame::clearGroups()
{
    m_changingGroup = true;
    while (m_bar->count() > 0) {
        QWidget* w = m_bar->widget(0);
        m_bar->removeItem(0);
        delete w;
    }
    m_openGroup = -1;
    m_changingGroup = false;
}

void MainFrame::addGroup(TSubAppInfo* info)
{
    m_changingGroup = true;
    auto* tree = new QTreeWidget;
    tree->setHeaderHidden(true);
    tree->setProperty("subAppInfo", QVariant::fromValue(static_cast<void*>(info)));
    int index = m_bar->addItem(tree, QString::fromStdString(info->SUBAPPNAME));
    m_bar->setItemEnabled(index, info->ENABLE);
    if (m_openGroup < 0)
        m_openGroup = m_bar->currentIndex();
    m_changingGroup = false;
}

int MainFrame::groupCount() const
{
    return m_bar->count();
}

TSubAppInfo* MainFrame::groupInfo(int index) const
{
    QWidget* w = m_bar->widget(index);
    return w ? static_cast<TSubAppInfo*>(w->property("subAppInfo").value<void*>()) : nullptr;
}

bool MainFrame::groupEnabled(int index) const
{
    return m_bar->isItemEnabled(index);
}

void MainFrame::setGroupBarEnabled(bool enabled)
{
    m_bar->setEnabled(enabled);
}

void MainFrame::onGroupChanged(int index)
{
    if (m_changingGroup || index < 0)
        return;
    TSubAppInfo* info = groupInfo(index);
    bool allow = info != nullptr;
    try {
        if (allow && onOpenGroup)
            onOpenGroup(info->SUBAPPCODE, allow);
    } catch (...) {
        allow = false;
    }
    if (allow) {
        m_openGroup = index;
    } else if (m_openGroup >= 0 && m_openGroup < m_bar->count()) {
        m_changingGroup = true;
        m_bar->setCurrentIndex(m_openGroup);
        m_changingGroup = false;
    }
}

void MainFrame::resetTabsToView(QWidget* viewForm)
{
    while (m_tabs->count() > 1)
        m_tabs->removeTab(1);
    m_tabs->setCurrentIndex(0);
    if (viewForm) {
        viewForm->show();
        viewForm->raise();
    }
}

int MainFrame::tabCount() const
{
    return m_tabs->count();
}

void MainFrame::addFormTab(QWidget* form, const QString& caption)
{
    m_tabs->addTab(form, caption);
}

void MainFrame::closeAllWindows()
{
    for (int i = m_tabs->count() - 1; i >= 1; --i) {
        QWidget* w = m_tabs->widget(i);
        if (w && w->close()) {
            m_tabs->removeTab(i);
            delete w;
        }
    }
}

void MainFrame::activateInstance()
{
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    emit activated();
}

} // namespace qelv::shell
