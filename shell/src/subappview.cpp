/*
 * Builds and tears down the view of one entered sub-application. The constructor puts a white,
 * borderless form into the frame's client panel and gives the function-tree menu a lookup for the
 * frame's group trees. The frame's window is held as a QPointer, so the tree callbacks stop
 * reaching the frame once that window is destroyed. Active builds the trees and shows the form,
 * and release leaves the library loaded. The destructor removes, in order, the tree, the docked
 * forms, the form and then the library.
 */
#include "subappview.h"

#include "bridge.h"
#include "framehost.h"
#include "functree.h"
#include "modulecall.h"
#include "shellhelpers.h"

#include "qelv/core/guard.h"

#include <QLabel>
#include <QVBoxLayout>

namespace qelv::shell {

TFrmView::TFrmView(QWidget *parent)
    : QWidget(parent)
{
    // The palette's window colour only paints because auto-fill is on, which gives the white
    // background.
    setObjectName(QStringLiteral("TFrmView"));
    setWindowTitle(QStringLiteral("视图基类"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("视图基类窗口"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
}

TSubAppView::TSubAppView(TSubAppInfo *info, IFrameHost *frame, ModuleHost *host)
    : m_info(info)
    , m_host(host)
    , m_bag(std::make_unique<TDataVO>())
{
    // Without a frame the form has no parent and the tree lookup stays empty.
    QWidget *clientPanel = frame ? frame->clientPanel() : nullptr;
    m_form = new TFrmView(clientPanel);
    m_form->label()->setText(QStringLiteral("模块：\"%1\"的视图基类窗口")
                                 .arg(QString::fromStdString(info ? info->SUBAPPNAME : "")));
    // The form joins the panel's layout only if the panel has one.
    if (clientPanel && clientPanel->layout())
        clientPanel->layout()->addWidget(m_form);
    m_form->hide();
    TAppTreeMenu::TreeLookup lookup;
    if (frame) {
        // The trees belong to the window's groups: asked for only while the window lives.
        QPointer<QWidget> window = frame->frameWindow();
        lookup = [window, frame](const std::string &code) -> framewell::TVirtualStringTree * {
            return window ? frame->groupTree(code) : nullptr;
        };
    }
    m_tree = std::make_unique<TAppTreeMenu>(info, m_form, std::move(lookup));
    if (frame) {
        QPointer<QWidget> window = frame->frameWindow();
        m_tree->onReadjust = [window, frame] {
            if (window)
                frame->readjustGroups();
        };
    }
}

TSubAppView::~TSubAppView()
{
    // The tree was given the form, so it goes before the form is deleted.
    m_tree.reset();
    if (m_form) {
        // The docked forms go before the library that made them.
        closeDockedForms(m_form);
        // The handle is taken and cleared before the delete, so the library is unloaded only after
        // the form and its children are gone.
        platform::ModuleHandle handle = m_form->moduleHandle;
        m_form->moduleHandle = nullptr;
        delete m_form.data();
        if (handle && m_host)
            m_host->ReleaseModuleDll(handle);
    }
    // The shell's own entry keeps its connections, and the release message is not used.
    if (m_info && m_info->SUBAPPCODE != baseAppCode()) {
        std::string ignored;
        fnd::FreeADOConSubApp(m_info->SUBAPPCODE, ignored);
    }
}

void TSubAppView::Active()
{
    // A failed build is only logged, and the form is still shown and marked active.
    if (m_tree)
        guarded(
            "TSubAppView::Active", [this] { m_tree->fullBuild(); }, NoticeKind::Logged);
    m_active = true;
    if (m_form) {
        m_form->show();
        m_form->raise();
    }
}

void TSubAppView::release()
{
    m_active = false;
    guarded(
        "TSubAppView::release",
        [this] {
            // The handle stays set here, so the later destructor still unloads the library.
            if (m_form && m_form->moduleHandle && m_host) {
                std::string ignored;
                m_host->CallFreeDLLProc(m_form->moduleHandle, ignored);
            }
            if (m_info && m_info->SUBAPPCODE != baseAppCode()) {
                std::string ignored;
                fnd::FreeADOConSubApp(m_info->SUBAPPCODE, ignored);
            }
        },
        NoticeKind::Logged);
}

} // namespace qelv::shell
