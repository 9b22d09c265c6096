// The plug-in as Qt Designer uses it: loaded with QPluginLoader, its widgets created into a
// form window of a real form editor, its verbs taken from the form editor's task-menu
// extensions.

#include "designeditors.h"

#include "qelv/framewell/vornpanel.h"
#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QPluginLoader>
#include <QStyleFactory>
#include <QTreeWidget>
#include <QtDesigner/QDesignerActionEditorInterface>
#include <QtDesigner/QDesignerComponents>
#include <QtDesigner/QDesignerContainerExtension>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QDesignerFormWindowCursorInterface>
#include <QtDesigner/QDesignerFormWindowInterface>
#include <QtDesigner/QDesignerFormWindowManagerInterface>
#include <QtDesigner/QDesignerIntegration>
#include <QtDesigner/QDesignerObjectInspectorInterface>
#include <QtDesigner/QDesignerPropertyEditorInterface>
#include <QtDesigner/QDesignerTaskMenuExtension>
#include <QtDesigner/QDesignerWidgetBoxInterface>
#include <QtDesigner/QExtensionManager>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <memory>

using qelv::framewell::TVornTreeGroup;
using qelv::framewell::TVornTreeGroupBar;
using qelv::veltra::TVeltraPageControl;
using qelv::veltra::TVeltraTabSheet;

namespace {

// Creates the one application on the first call and returns it on every call. It sets the
// offscreen platform and the Fusion style first. argc and argv are static because QApplication
// keeps references to them for as long as it lives.
QApplication &app()
{
    static int argc = 1;
    static char name[] = "designer_tests";
    static char *argv[] = {name, nullptr};
    static QApplication *instance = [] {
        // Must be set before QApplication is constructed, because the platform plug-in is chosen
        // then; offscreen lets the tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto *a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        return a;
    }();
    return *instance;
}

QString pluginPath()
{
    // The plug-in file lies under the directory named by QELV_BIN_DIR; with the variable unset the
    // path becomes /designer/libControlsDesigner.so.
    return qEnvironmentVariable("QELV_BIN_DIR") + QStringLiteral("/designer/libControlsDesigner.so");
}

// Action texts in menu order, so a whole verb menu can be compared with one list.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (const QAction *a : actions)
        out << a->text();
    return out;
}

// Returns the first action whose text matches exactly, or nullptr when none does. Callers that
// trigger the result directly assume the verb is there.
QAction *verb(const QList<QAction *> &actions, const QString &text)
{
    for (QAction *a : actions)
        if (a->text() == text)
            return a;
    return nullptr;
}

// A form editor with one form window whose main container is `form`.
class DesignerTest : public ::testing::Test
{
protected:
    // Runs once for the whole suite: loads the plug-in, builds a form editor whose widget box,
    // property editor, object inspector and action editor all hang under one host widget, then
    // calls initialize on each custom widget with that editor.
    static void SetUpTestSuite()
    {
        app();
        loader = new QPluginLoader(pluginPath());
        // On failure the loader's error string says why the library did not load; an ASSERT here
        // only leaves this function.
        ASSERT_TRUE(loader->load()) << loader->errorString().toStdString();
        collection = qobject_cast<QDesignerCustomWidgetCollectionInterface *>(loader->instance());
        ASSERT_NE(collection, nullptr);
        QDesignerComponents::initializeResources();
        host = new QWidget;
        core = QDesignerComponents::createFormEditor(nullptr);
        core->setWidgetBox(QDesignerComponents::createWidgetBox(core, host));
        core->setPropertyEditor(QDesignerComponents::createPropertyEditor(core, host));
        core->setObjectInspector(QDesignerComponents::createObjectInspector(core, host));
        core->setActionEditor(QDesignerComponents::createActionEditor(core, host));
        // Parented to host, like the components above.
        new QDesignerIntegration(core, host);
        for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
            w->initialize(core);
    }

    // Each test gets a fresh form window whose main container is a 400 by 300 widget named Form;
    // create() puts widgets on it.
    void SetUp() override
    {
        fw = core->formWindowManager()->createFormWindow(nullptr, Qt::Window);
        form = new QWidget;
        form->setObjectName(QStringLiteral("Form"));
        form->resize(400, 300);
        fw->setMainContainer(form);
    }

    // Only the form window is deleted per test; the application, the plug-in and the form editor
    // last for the whole suite.
    void TearDown() override { delete fw; }

    // Makes the named custom widget on the form and has the form window manage it, as a drop from
    // the widget box would, so verbs and selection apply to it. Returns nullptr for an unknown
    // name.
    QWidget *create(const QString &name)
    {
        for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
            if (w->name() == name) {
                QWidget *widget = w->createWidget(form);
                fw->manageWidget(widget);
                return widget;
            }
        return nullptr;
    }

    // Returns the task-menu actions the form editor's extension manager gives for object, or an
    // empty list when no task-menu extension answers for it.
    QList<QAction *> verbs(QObject *object)
    {
        auto *menu = qt_extension<QDesignerTaskMenuExtension *>(core->extensionManager(), object);
        return menu ? menu->taskActions() : QList<QAction *>();
    }

    // The widget the form window's cursor holds as current, which is what the verbs select.
    QWidget *selected() const { return fw->cursor()->current(); }

    // Shared by every test in the suite and never freed.
    static inline QPluginLoader *loader = nullptr;
    static inline QDesignerCustomWidgetCollectionInterface *collection = nullptr;
    static inline QDesignerFormEditorInterface *core = nullptr;
    static inline QWidget *host = nullptr;
    QDesignerFormWindowInterface *fw = nullptr;
    QWidget *form = nullptr;
};

// Every custom widget must create itself without a parent and name itself in its DOM XML, and each
// listed class name must be present.
TEST_F(DesignerTest, ListsTheControls)
{
    QStringList names;
    for (QDesignerCustomWidgetInterface *w : collection->customWidgets()) {
        names << w->name();
        QWidget *widget = w->createWidget(nullptr);
        ASSERT_NE(widget, nullptr) << w->name().toStdString();
        EXPECT_TRUE(w->domXml().contains(w->name()));
        delete widget;
    }
    for (const char *name :
         {"qelv::veltra::TVeltraPageControl", "qelv::veltra::TVeltraTabSheet",
          "qelv::veltra::TVeltraButton", "qelv::veltra::TVeltraBitBtn",
          "qelv::veltra::TVeltraQQButton", "qelv::veltra::TVeltraQQBitBtn",
          "qelv::veltra::TVeltraProgressBar", "qelv::veltra::TVeltraStepbar",
          "qelv::veltra::TVeltraGroupBox", "qelv::framewell::TVornPanel",
          "qelv::framewell::TVornTreeGroupBar", "qelv::framewell::TVornSpeedButton",
          "qelv::framewell::TVornPanelBox", "qelv::tilebox::TVornListBox"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
    // Checks the Designer metadata of every widget whose name ends in TVeltraPageControl.
    for (QDesignerCustomWidgetInterface *w : collection->customWidgets())
        if (w->name().endsWith(QStringLiteral("TVeltraPageControl"))) {
            EXPECT_EQ(w->group(), QStringLiteral("Velta"));
            EXPECT_TRUE(w->isContainer());
            EXPECT_EQ(w->includeFile(), QStringLiteral("qelv/veltra/veltrapagecontrol.h"));
        }
}

TEST_F(DesignerTest, PageControlVerbs)
{
    auto *pc = qobject_cast<TVeltraPageControl *>(create("qelv::veltra::TVeltraPageControl"));
    ASSERT_NE(pc, nullptr);
    const QList<QAction *> actions = verbs(pc);
    EXPECT_EQ(texts(actions), (QStringList{"新建页面", "下一页", "上一页"}));

    // A new page on an empty control is the first sheet, active and selected.
    verb(actions, "新建页面")->trigger();
    ASSERT_EQ(pc->PageCount(), 1);
    TVeltraTabSheet *first = pc->Pages(0);
    EXPECT_EQ(first->objectName(), QStringLiteral("VeltraTabSheet1"));
    EXPECT_EQ(pc->ActivePage(), first);
    EXPECT_EQ(selected(), first);
    EXPECT_TRUE(fw->isDirty());

    // Names take the first free number in the form.
    auto *taken = new QWidget(form);
    taken->setObjectName(QStringLiteral("VeltraTabSheet2"));
    verb(actions, "新建页面")->trigger();
    verb(actions, "新建页面")->trigger();
    ASSERT_EQ(pc->PageCount(), 3);
    EXPECT_EQ(pc->Pages(1)->objectName(), QStringLiteral("VeltraTabSheet3"));
    EXPECT_EQ(pc->Pages(2)->objectName(), QStringLiteral("VeltraTabSheet4"));
    // Each new page becomes the active one.
    EXPECT_EQ(pc->ActivePage(), pc->Pages(2));

    // Next goes round; previous does not pass over a hidden tab. The verbs of a sheet act on
    // its page control.
    verb(actions, "下一页")->trigger();
    EXPECT_EQ(pc->ActivePage(), first);
    EXPECT_EQ(selected(), first);
    // With page 1 hidden and page 2 active, previous lands on the hidden page 1, not on page 0.
    pc->Pages(1)->SetTabVisible(false);
    pc->SetActivePage(pc->Pages(2));
    const QList<QAction *> sheetVerbs = verbs(pc->Pages(2));
    EXPECT_EQ(texts(sheetVerbs), texts(actions));
    verb(sheetVerbs, "上一页")->trigger();
    EXPECT_EQ(pc->ActivePage(), pc->Pages(1));
    EXPECT_EQ(selected(), pc->Pages(1));

    // Designer sees the sheets as the control's pages.
    auto *pages = qt_extension<QDesignerContainerExtension *>(core->extensionManager(), pc);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->widget(2), pc->Pages(2));
    // The index is 1 because the previous verb made the hidden page 1 active.
    EXPECT_EQ(pages->currentIndex(), 1);
    pages->setCurrentIndex(0);
    EXPECT_EQ(pc->ActivePage(), first);
    // A sheet made outside the verbs, as when a form is loaded, is added as page 4 and taken out
    // again through index 3; the test then deletes the sheet itself.
    auto *loaded = new TVeltraTabSheet(form);
    pages->addWidget(loaded);
    EXPECT_EQ(pc->PageCount(), 4);
    pages->remove(3);
    EXPECT_EQ(pc->PageCount(), 3);
    delete loaded;
}

TEST_F(DesignerTest, TreeGroupVerbs)
{
    auto *bar = qobject_cast<TVornTreeGroupBar *>(create("qelv::framewell::TVornTreeGroupBar"));
    ASSERT_NE(bar, nullptr);
    bar->resize(200, 300);
    const QList<QAction *> barVerbs = verbs(bar);
    EXPECT_EQ(texts(barVerbs), QStringList{"Add Group"});
    // The bar's single verb is enabled.
    EXPECT_TRUE(barVerbs[0]->isEnabled());

    // The bar's verb adds an open group named after the first free number; the bare name is
    // never used.
    auto *one = new QWidget(form);
    one->setObjectName(QStringLiteral("VornTreeGroup1"));
    auto *three = new QWidget(form);
    three->setObjectName(QStringLiteral("VornTreeGroup3"));
    auto *bare = new QWidget(form);
    bare->setObjectName(QStringLiteral("VornTreeGroup"));
    // Numbers 1 and 3 are taken, so the new group is VornTreeGroup2 and its caption is the same
    // text.
    barVerbs[0]->trigger();
    ASSERT_EQ(bar->GetTreeGroupCount(), 1);
    TVornTreeGroup *group = bar->GetTreeGroup(0);
    EXPECT_EQ(group->objectName(), QStringLiteral("VornTreeGroup2"));
    EXPECT_EQ(group->Caption(), QStringLiteral("VornTreeGroup2"));
    EXPECT_TRUE(group->Opened());
    EXPECT_EQ(selected(), group);
    EXPECT_TRUE(fw->isDirty());

    const QList<QAction *> groupVerbs = verbs(group);
    // The separator appears as an action whose text is "-".
    EXPECT_EQ(texts(groupVerbs), (QStringList{"Actived", "Opened", "-", "Add Group"}));
    EXPECT_TRUE(groupVerbs[2]->isSeparator());
    // A new group starts active and open, so both entries are checked and Opened is enabled.
    EXPECT_TRUE(groupVerbs[0]->isChecked());
    EXPECT_TRUE(groupVerbs[1]->isEnabled());
    EXPECT_TRUE(groupVerbs[1]->isChecked());

    // The group's own verb leaves the new group closed.
    verb(groupVerbs, "Add Group")->trigger();
    ASSERT_EQ(bar->GetTreeGroupCount(), 2);
    // Number 2 is now used and 3 was taken, so the next free number is 4.
    EXPECT_EQ(bar->GetTreeGroup(1)->objectName(), QStringLiteral("VornTreeGroup4"));
    EXPECT_FALSE(bar->GetTreeGroup(1)->Opened());
    EXPECT_EQ(selected(), bar->GetTreeGroup(1));

    // "Opened" toggles while active; inactive, it is disabled.
    fw->setDirty(false);
    // Verbs are asked for again after each change so that their checked and enabled states follow
    // the group's current state.
    verbs(group)[1]->trigger();
    EXPECT_FALSE(group->Opened());
    EXPECT_TRUE(fw->isDirty());
    // Unchecking Actived makes the group inactive; the fresh menu then shows Actived unchecked and
    // Opened disabled.
    verbs(group)[0]->trigger();
    EXPECT_FALSE(group->Active());
    const QList<QAction *> inactive = verbs(group);
    EXPECT_FALSE(inactive[0]->isChecked());
    EXPECT_FALSE(inactive[1]->isEnabled());

    // The bar's container extension lists the groups in the bar's order.
    auto *groups = qt_extension<QDesignerContainerExtension *>(core->extensionManager(), bar);
    ASSERT_NE(groups, nullptr);
    EXPECT_EQ(groups->count(), 2);
    EXPECT_EQ(groups->widget(1), bar->GetTreeGroup(1));
}

// The text the property editor shows for a property of its object.
QString shownValue(QDesignerPropertyEditorInterface *editor, const QString &property)
{
    // Walks every tree inside the property editor for a row whose first column is the property
    // name and returns its second column. The const_cast is there because the item iterator takes
    // a non-const tree. The fallback text lets a test tell an absent property from an empty value.
    for (const QTreeWidget *tree : editor->findChildren<QTreeWidget *>())
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it)
            if ((*it)->text(0) == property)
                return (*it)->text(1);
    return QStringLiteral("(not shown)");
}

TEST_F(DesignerTest, UpdateObjectInspectorShowsAChangeMadeOutsideTheEditor)
{
    auto *panel = create("qelv::framewell::TVornPanel");
    ASSERT_NE(panel, nullptr);
    QDesignerPropertyEditorInterface *editor = core->propertyEditor();
    editor->setObject(panel);
    const QString before = shownValue(editor, QStringLiteral("Color"));
    ASSERT_NE(before, QStringLiteral("(not shown)")) << before.toStdString();
    // Setting the property directly goes around the editor, so the shown value stays the same
    // until UpdateObjectInspector runs.
    panel->setProperty("Color", 1234u);
    ASSERT_EQ(shownValue(editor, QStringLiteral("Color")), before);

    // The dirty flag is cleared first, so the check after the call shows that the call itself
    // marked the form changed.
    fw->setDirty(false);
    qelv::designer::UpdateObjectInspector(panel);
    EXPECT_EQ(shownValue(editor, QStringLiteral("Color")), QStringLiteral("1234"));
    EXPECT_TRUE(fw->isDirty());

    // Outside a form window (a running program) nothing happens.
    fw->setDirty(false);
    // A widget on no form window and a null pointer must leave both the dirty flag and the
    // editor's object unchanged.
    QWidget loose;
    qelv::designer::UpdateObjectInspector(&loose);
    qelv::designer::UpdateObjectInspector(nullptr);
    EXPECT_FALSE(fw->isDirty());
    EXPECT_EQ(editor->object(), panel);
}

} // namespace
