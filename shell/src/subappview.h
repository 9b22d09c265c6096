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

class IFrameHost;
class ModuleHost;
class TAppTreeMenu;

// TFrmView: borderless, fills its parent; keeps the handle of the view library.
class DESKSHELL_EXPORT TFrmView : public QWidget
{
    Q_OBJECT
public:
    explicit TFrmView(QWidget *parent = nullptr);
    platform::ModuleHandle moduleHandle = nullptr;
    QLabel *label() const { return Label1; }

private:
    QLabel *Label1;
};

class DESKSHELL_EXPORT TSubAppView
{
public:
    // The view form goes into the frame's client panel; the function trees fill the frame's
    // group trees. Without a frame the view form has no parent and the trees no views.
    TSubAppView(TSubAppInfo *info, IFrameHost *frame, ModuleHost *host);
    // Frees the docked forms, releases the library (FreeDLLProc, unload) and the view form.
    ~TSubAppView();
    TSubAppView(const TSubAppView &) = delete;
    TSubAppView &operator=(const TSubAppView &) = delete;

    TSubAppInfo *info() const { return m_info; }
    TDataVO *bag() const { return m_bag.get(); }
    TFrmView *viewForm() const { return m_form; }
    bool isActive() const { return m_active; }
    TAppTreeMenu *treeMenu() const { return m_tree.get(); }

    // Builds both function trees and shows the view form in front.
    void Active();
    // Leaving: the library's FreeDLLProc and the sub-application's connections closed; the
    // library stays loaded for a later entry.
    void release();

private:
    TSubAppInfo *m_info;
    ModuleHost *m_host;
    std::unique_ptr<TDataVO> m_bag;
    QPointer<TFrmView> m_form;
    std::unique_ptr<TAppTreeMenu> m_tree;
    bool m_active = false;
};

} // namespace qelv::shell
