#pragma once

// The view of one entered sub-application: its property bag and the view form into which the
// sub-application's view library docks its main form.

#include "shellglobal.h"
#include "subappinfo.h"

#include "qelv/platform/moduleloader.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;

namespace qelv::shell {

class ModuleHost;
class AppTreeMenu;

// TFrmView: borderless, fills its parent; keeps the handle of the view library.
class DESKSHELL_EXPORT FrmView : public QWidget
{
    Q_OBJECT
public:
    explicit FrmView(QWidget* parent = nullptr);
    platform::ModuleHandle moduleHandle = nullptr;
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

class DESKSHELL_EXPORT SubAppView
{
public:
    SubAppView(TSubAppInfo* info, QWidget* clientPanel, ModuleHost* host);
    // Frees the docked forms, releases the library (FreeDLLProc, unload) and the view form.
    ~SubAppView();
    SubAppView(const SubAppView&) = delete;
    SubAppView& operator=(const SubAppView&) = delete;

    TSubAppInfo* info() const { return m_info; }
    TDataVO* bag() const { return m_bag.get(); }
    FrmView* viewForm() const { return m_form; }
    bool isActive() const { return m_active; }
    AppTreeMenu* treeMenu() const { return m_tree.get(); }

    // Builds both function trees and shows the view form in front.
    void activate();
    // Leaving: the library's FreeDLLProc and the sub-application's connections closed; the
    // library stays loaded for a later entry.
    void release();

private:
    TSubAppInfo* m_info;
    ModuleHost* m_host;
    std::unique_ptr<TDataVO> m_bag;
    QPointer<FrmView> m_form;
    std::unique_ptr<AppTreeMenu> m_tree;
    bool m_active = false;
};

} // namespace qelv::shell
