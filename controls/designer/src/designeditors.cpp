/*
 * Gives the page control, its tab sheets, the tree-group bar and its groups their Designer
 * context-menu verbs and container behaviour. TComponentEditor builds the menu actions from
 * GetVerb and GetVerbCount and sends each trigger to ExecuteVerb. Verbs that create a child name
 * it with UniqueName and select it through Select, which also marks the form as changed. The
 * container classes map Designer's page-index calls onto the control's own page or group list.
 * ControlsExtensionFactory chooses, per object and per requested interface, which editor or
 * container to create.
 */
#include "designeditors.h"

#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/veltra/veltracommon.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QExtensionManager>

namespace qelv::designer {

using framewell::TVornTreeGroup;
using framewell::TVornTreeGroupBar;
using veltra::TVeltraPageControl;
using veltra::TVeltraTabSheet;

// Tries base+"1", base+"2" and so on, and returns the first name that no object in root's tree
// uses, ignoring case. For example, with children "VeltraTabSheet1" and "veltratabsheet2" it
// returns "VeltraTabSheet3". With a null root no name counts as used, so the result is base+"1".
QString UniqueName(const QObject *root, const QString &base)
{
    const QList<QObject *> objects = root ? root->findChildren<QObject *>() : QList<QObject *>();
    auto used = [&](const QString &name) {
        if (root && root->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return true;
        for (const QObject *o : objects)
            if (o->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    for (int i = 1;; ++i) {
        const QString name = base + QString::number(i);
        if (!used(name))
            return name;
    }
}

// Setting the property editor's object again makes it reread a control that a verb has just
// changed. This is done only when the shown object belongs to the same form. A control outside any
// form window is left alone and marks nothing dirty.
void UpdateObjectInspector(QWidget *control)
{
    QDesignerFormWindowInterface *fw = QDesignerFormWindowInterface::findFormWindow(control);
    if (!fw)
        return;
    if (QDesignerPropertyEditorInterface *editor = fw->core()->propertyEditor()) {
        QObject *shown = editor->object();
        if (shown && QDesignerFormWindowInterface::findFormWindow(shown) == fw)
            editor->setObject(shown);
    }
    fw->setDirty(true);
}

// ---- TComponentEditor ----

TComponentEditor::TComponentEditor(QWidget *component, QObject *parent)
    : QObject(parent)
    , m_component(component)
{}

// The default leaves every action as it is; editors with checkable verbs override this.
void TComponentEditor::PrepareItem(int, QAction *) const {}

// The actions are built once, on the first call, and owned by the editor; the const_cast only
// allows that caching from a const interface method. A "-" verb becomes a separator with no
// handler. Every other action runs ExecuteVerb(i) inside veltra::guarded, so an exception from a
// verb goes to that wrapper. PrepareItem runs on every call, so checked and enabled states follow
// the component each time the menu is asked for.
QList<QAction *> TComponentEditor::taskActions() const
{
    if (m_actions.isEmpty()) {
        auto *self = const_cast<TComponentEditor *>(this);
        for (int i = 0; i < GetVerbCount(); ++i) {
            auto *action = new QAction(GetVerb(i), self);
            if (GetVerb(i) == QStringLiteral("-")) {
                action->setSeparator(true);
            } else {
                connect(action, &QAction::triggered, self, [self, i] {
                    veltra::guarded("designer verb", [&] { self->ExecuteVerb(i); });
                });
            }
            m_actions.append(action);
        }
    }
    for (int i = 0; i < m_actions.size(); ++i)
        PrepareItem(i, m_actions[i]);
    return m_actions;
}

QAction *TComponentEditor::preferredEditAction() const
{
    // No verb is offered as the default edit action.
    return nullptr;
}

QDesignerFormWindowInterface *TComponentEditor::Designer() const
{
    // Null once the component is gone or when it is not inside a form window.
    return m_component ? QDesignerFormWindowInterface::findFormWindow(m_component.data()) : nullptr;
}

// A new child is not yet managed by the form, so it is put under management before it can be
// selected. The selection is then replaced by that one widget and the form is marked dirty. A null
// widget, or no form, does nothing.
void TComponentEditor::Select(QWidget *widget) const
{
    QDesignerFormWindowInterface *fw = Designer();
    if (!fw || !widget)
        return;
    if (!fw->isManaged(widget))
        fw->manageWidget(widget);
    fw->clearSelection(false);
    fw->selectWidget(widget, true);
    fw->setDirty(true);
}

void TComponentEditor::Modified() const
{
    UpdateObjectInspector(m_component);
}

// ---- TVeltraPCEditor ----

QString TVeltraPCEditor::GetVerb(int index) const
{
    // Indexes 0 to 2 match ExecuteVerb's create, forward and backward cases; any other index gives
    // an empty string.
    switch (index) {
    case 0: return QStringLiteral("新建页面");
    case 1: return QStringLiteral("下一页");
    case 2: return QStringLiteral("上一页");
    }
    return QString();
}

// An editor opened on a tab sheet acts on the sheet's page control, so the same verbs work from
// either.
TVeltraPageControl *TVeltraPCEditor::PageControl() const
{
    if (auto *control = qobject_cast<TVeltraPageControl *>(m_component.data()))
        return control;
    if (auto *sheet = qobject_cast<TVeltraTabSheet *>(m_component.data()))
        return sheet->PageControl();
    return nullptr;
}

// Index 0 builds a sheet named uniquely across the whole form, or across the control's window when
// there is no form. If naming or attaching throws, the sheet is deleted before the exception is
// passed on, so no half-made page stays behind. Indexes 1 and 2 step forward or backward, and any
// other index returns without selecting anything.
void TVeltraPCEditor::ExecuteVerb(int index)
{
    TVeltraPageControl *control = PageControl();
    if (!control)
        return;
    TVeltraTabSheet *sheet = nullptr;
    if (index == 0) {
        QDesignerFormWindowInterface *fw = Designer();
        const QWidget *root = fw && fw->mainContainer() ? fw->mainContainer() : control->window();
        auto *created = new TVeltraTabSheet(control);
        try {
            created->setObjectName(UniqueName(root, QStringLiteral("VeltraTabSheet")));
            created->SetCaption(created->objectName());
            created->SetPageControl(control);
        } catch (...) {
            delete created;
            throw;
        }
        control->SetActivePage(created);
        control->UpdateGlyphs();
        sheet = created;
    } else if (index == 1 || index == 2) {
        // Hidden tabs are not passed over.
        sheet = control->FindNextPage(control->ActivePage(), index == 1, false);
        // When the search returns the current page, for example with only one page, the page stays
        // the same but is still selected.
        if (sheet && sheet != control->ActivePage())
            control->SetActivePage(sheet);
    } else {
        return;
    }
    // A null sheet, when no page was found, is ignored by Select.
    Select(sheet);
}

// ---- tree-group bar and groups ----

TVornTreeGroup *AddGroup(QDesignerFormWindowInterface *fw, TVornTreeGroupBar *bar, bool open)
{
    // Names are made unique across the whole form, as for new tab sheets; the bar itself creates
    // and holds the group.
    const QWidget *root = fw && fw->mainContainer() ? fw->mainContainer() : bar->window();
    const QString name = UniqueName(root, QStringLiteral("VornTreeGroup"));
    TVornTreeGroup *group = bar->AddTreeGroup();
    group->setObjectName(name);
    group->SetCaption(name);
    if (open)
        group->SetOpened(true);
    return group;
}

TVornTreeGroupBar *TVornTreeGroupBarEditor::TreeGroupBar() const
{
    // Null when the component is not a tree-group bar, and ExecuteVerb then does nothing.
    return qobject_cast<TVornTreeGroupBar *>(m_component.data());
}

QString TVornTreeGroupBarEditor::GetVerb(int index) const
{
    return index == 0 ? QStringLiteral("Add Group") : QString();
}

void TVornTreeGroupBarEditor::ExecuteVerb(int index)
{
    TVornTreeGroupBar *bar = TreeGroupBar();
    if (index != 0 || !bar)
        return;
    Select(AddGroup(Designer(), bar, true));
}

TVornTreeGroup *TVornTreeGroupEditor::TreeGroup() const
{
    return qobject_cast<TVornTreeGroup *>(m_component.data());
}

QString TVornTreeGroupEditor::GetVerb(int index) const
{
    // Index 2 is a separator, so "Add Group" is index 3, and ExecuteVerb ignores index 2.
    switch (index) {
    case 0: return QStringLiteral("Actived");
    case 1: return QStringLiteral("Opened");
    case 2: return QStringLiteral("-");
    case 3: return QStringLiteral("Add Group");
    }
    return QString();
}

void TVornTreeGroupEditor::PrepareItem(int index, QAction *item) const
{
    const TVornTreeGroup *group = TreeGroup();
    if (!group)
        return;
    // "Opened" can only be used while the group is active, and both items show the group's current
    // state as their check mark.
    if (index == 0) {
        item->setCheckable(true);
        item->setChecked(group->Active());
    } else if (index == 1) {
        item->setCheckable(true);
        item->setEnabled(group->Active());
        item->setChecked(group->Opened());
    }
}

void TVornTreeGroupEditor::ExecuteVerb(int index)
{
    TVornTreeGroup *group = TreeGroup();
    if (!group)
        return;
    // The toggles call Modified so the property editor shows the new value. Adding from a group
    // puts the new group into the same bar closed, while the bar's own verb opens it.
    switch (index) {
    case 0:
        group->SetActive(!group->Active());
        Modified();
        break;
    case 1:
        group->SetOpened(!group->Opened());
        Modified();
        break;
    case 3:
        if (TVornTreeGroupBar *bar = group->TreeGroupBar())
            Select(AddGroup(Designer(), bar, false));
        break;
    default: break;
    }
}

// ---- containers ----

PageControlContainer::PageControlContainer(TVeltraPageControl *control, QObject *parent)
    : QObject(parent)
    , m_control(control)
{}

// With the control gone, the container reports no pages, no current index and null widgets.
int PageControlContainer::count() const
{
    return m_control ? m_control->PageCount() : 0;
}

QWidget *PageControlContainer::widget(int index) const
{
    return m_control ? m_control->Pages(index) : nullptr;
}

int PageControlContainer::currentIndex() const
{
    return m_control ? m_control->ActivePageIndex() : -1;
}

void PageControlContainer::setCurrentIndex(int index)
{
    if (m_control)
        m_control->SetActivePageIndex(index);
}

// A tab sheet joins the control through SetPageControl; any other widget becomes a hidden child of
// the control.
void PageControlContainer::addWidget(QWidget *widget)
{
    // Pages are tab sheets; anything else stays a hidden child.
    if (auto *sheet = qobject_cast<TVeltraTabSheet *>(widget)) {
        sheet->SetPageControl(m_control);
    } else if (widget && m_control) {
        widget->setParent(m_control);
        widget->hide();
    }
}

// The index is ignored, so a sheet lands wherever SetPageControl places it.
void PageControlContainer::insertWidget(int, QWidget *widget)
{
    addWidget(widget);
}

// The sheet is detached from the control, not deleted.
void PageControlContainer::remove(int index)
{
    if (TVeltraTabSheet *sheet = m_control ? m_control->Pages(index) : nullptr)
        sheet->SetPageControl(nullptr);
}

TreeGroupBarContainer::TreeGroupBarContainer(TVornTreeGroupBar *bar, QObject *parent)
    : QObject(parent)
    , m_bar(bar)
{}

int TreeGroupBarContainer::count() const
{
    return m_bar ? m_bar->GetTreeGroupCount() : 0;
}

QWidget *TreeGroupBarContainer::widget(int index) const
{
    // The range check here makes setCurrentIndex and remove do nothing for an index out of range.
    return m_bar && index >= 0 && index < count() ? m_bar->GetTreeGroup(index) : nullptr;
}

// Returns the first opened group. If none is open it returns 0 while groups exist, and -1 when the
// bar is empty.
int TreeGroupBarContainer::currentIndex() const
{
    for (int i = 0; i < count(); ++i)
        if (m_bar->GetTreeGroup(i)->Opened())
            return i;
    return count() > 0 ? 0 : -1;
}

void TreeGroupBarContainer::setCurrentIndex(int index)
{
    if (QWidget *w = widget(index))
        static_cast<TVornTreeGroup *>(w)->SetOpened(true);
}

void TreeGroupBarContainer::addWidget(QWidget *widget)
{
    // Widgets that are not tree groups are ignored.
    if (auto *group = qobject_cast<TVornTreeGroup *>(widget); group && m_bar)
        m_bar->AddTreeGroup(group);
}

void TreeGroupBarContainer::insertWidget(int index, QWidget *widget)
{
    if (auto *group = qobject_cast<TVornTreeGroup *>(widget); group && m_bar)
        m_bar->InsertTreeGroup(index, group);
}

void TreeGroupBarContainer::remove(int index)
{
    if (QWidget *w = widget(index))
        m_bar->RemoveTreeGroup(static_cast<TVornTreeGroup *>(w));
}

// ---- factory ----

ControlsExtensionFactory::ControlsExtensionFactory(QExtensionManager *parent)
    : QExtensionFactory(parent)
{}

// A tab sheet and a tree group get only a task menu, while a page control and a tree-group bar get
// both a task menu and a container; any other object or interface gets null from this factory.
QObject *ControlsExtensionFactory::createExtension(QObject *object, const QString &iid,
                                                   QObject *parent) const
{
    if (iid == QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension))) {
        if (qobject_cast<TVeltraPageControl *>(object) || qobject_cast<TVeltraTabSheet *>(object))
            return new TVeltraPCEditor(static_cast<QWidget *>(object), parent);
        if (qobject_cast<TVornTreeGroupBar *>(object))
            return new TVornTreeGroupBarEditor(static_cast<QWidget *>(object), parent);
        if (qobject_cast<TVornTreeGroup *>(object))
            return new TVornTreeGroupEditor(static_cast<QWidget *>(object), parent);
    }
    if (iid == QLatin1String(Q_TYPEID(QDesignerContainerExtension))) {
        if (auto *control = qobject_cast<TVeltraPageControl *>(object))
            return new PageControlContainer(control, parent);
        if (auto *bar = qobject_cast<TVornTreeGroupBar *>(object))
            return new TreeGroupBarContainer(bar, parent);
    }
    return nullptr;
}

} // namespace qelv::designer
