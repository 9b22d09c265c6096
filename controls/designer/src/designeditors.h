#pragma once

// Form-editing verbs of the page control and the tree-group bar, offered on their context menus
// in Qt Designer, and the container extensions through which Designer adds, lists and removes
// their pages and groups.

#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtDesigner/QDesignerContainerExtension>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QExtensionFactory>

class QDesignerFormWindowInterface;

namespace qelv::veltra {
class TVeltraPageControl;
}
namespace qelv::framewell {
class TVornTreeGroup;
class TVornTreeGroupBar;
} // namespace qelv::framewell

namespace qelv::designer {

// Tells the form editor that a control on one of its forms changed outside it: the property
// editor reads the form's selection again and the form counts as changed. Nothing for a
// control on no form window (a running program).
void UpdateObjectInspector(QWidget *control);

// base followed by the first number from 1 that no object under root uses (names compared
// without regard to case).
QString UniqueName(const QObject *root, const QString &base);

// Verbs of an editor: their texts, what they do, and how their menu entries look now.
class TComponentEditor
    : public QObject
    , public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)
public:
    TComponentEditor(QWidget *component, QObject *parent);

    virtual int GetVerbCount() const = 0;
    virtual QString GetVerb(int index) const = 0;
    virtual void ExecuteVerb(int index) = 0;
    virtual void PrepareItem(int index, QAction *item) const;

    QList<QAction *> taskActions() const override;
    QAction *preferredEditAction() const override;

protected:
    QDesignerFormWindowInterface *Designer() const;
    // Shows a widget as managed, selects it and marks the form changed.
    void Select(QWidget *widget) const;
    void Modified() const;

    QPointer<QWidget> m_component;

private:
    mutable QList<QAction *> m_actions;
};

class TVeltraPCEditor : public TComponentEditor
{
    Q_OBJECT
public:
    using TComponentEditor::TComponentEditor;

    int GetVerbCount() const override { return 3; }
    QString GetVerb(int index) const override;
    void ExecuteVerb(int index) override;

private:
    veltra::TVeltraPageControl *PageControl() const;
};

// Adds a group to the bar, named "VornTreeGroup" and the first free number, with that caption.
framewell::TVornTreeGroup *AddGroup(QDesignerFormWindowInterface *designer,
                                    framewell::TVornTreeGroupBar *bar, bool open);

class TVornTreeGroupBarEditor : public TComponentEditor
{
    Q_OBJECT
public:
    using TComponentEditor::TComponentEditor;

    framewell::TVornTreeGroupBar *TreeGroupBar() const;
    int GetVerbCount() const override { return 1; }
    QString GetVerb(int index) const override;
    void ExecuteVerb(int index) override;
};

class TVornTreeGroupEditor : public TComponentEditor
{
    Q_OBJECT
public:
    using TComponentEditor::TComponentEditor;

    framewell::TVornTreeGroup *TreeGroup() const;
    int GetVerbCount() const override { return 4; }
    QString GetVerb(int index) const override;
    void ExecuteVerb(int index) override;
    void PrepareItem(int index, QAction *item) const override;
};

// Pages of the page control: tab sheets.
class PageControlContainer
    : public QObject
    , public QDesignerContainerExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerContainerExtension)
public:
    PageControlContainer(veltra::TVeltraPageControl *control, QObject *parent);

    int count() const override;
    QWidget *widget(int index) const override;
    int currentIndex() const override;
    void setCurrentIndex(int index) override;
    bool canAddWidget() const override { return true; }
    void addWidget(QWidget *widget) override;
    void insertWidget(int index, QWidget *widget) override;
    bool canRemove(int) const override { return true; }
    void remove(int index) override;

private:
    QPointer<veltra::TVeltraPageControl> m_control;
};

// Groups of the tree-group bar.
class TreeGroupBarContainer
    : public QObject
    , public QDesignerContainerExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerContainerExtension)
public:
    TreeGroupBarContainer(framewell::TVornTreeGroupBar *bar, QObject *parent);

    int count() const override;
    QWidget *widget(int index) const override;
    int currentIndex() const override;
    void setCurrentIndex(int index) override;
    bool canAddWidget() const override { return true; }
    void addWidget(QWidget *widget) override;
    void insertWidget(int index, QWidget *widget) override;
    bool canRemove(int) const override { return true; }
    void remove(int index) override;

private:
    QPointer<framewell::TVornTreeGroupBar> m_bar;
};

class ControlsExtensionFactory : public QExtensionFactory
{
    Q_OBJECT
public:
    explicit ControlsExtensionFactory(QExtensionManager *parent);

protected:
    QObject *createExtension(QObject *object, const QString &iid, QObject *parent) const override;
};

} // namespace qelv::designer
