// The widgets of the control packages for Qt Designer's widget box, with the verbs and
// container handling of the page control and the tree-group bar.

#include "designeditors.h"

#include "qelv/framewell/vornpanel.h"
#include "qelv/framewell/vornscrollbar.h"
#include "qelv/framewell/vorntreegroupbar.h"
#include "qelv/tilebox/vornlistbox.h"
#include "qelv/veltra/bordercontrols.h"
#include "qelv/veltra/modalspeedbutton.h"
#include "qelv/veltra/veltaedit.h"
#include "qelv/veltra/veltrabutton.h"
#include "qelv/veltra/veltracheckbox.h"
#include "qelv/veltra/veltracombobox.h"
#include "qelv/veltra/veltradtpicker.h"
#include "qelv/veltra/veltragroupbox.h"
#include "qelv/veltra/veltrapagecontrol.h"
#include "qelv/veltra/veltraprogress.h"

#include <QIcon>
#include <QtDesigner/QDesignerFormEditorInterface>
#include <QtDesigner/QExtensionManager>
#include <QtPlugin>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

#include <functional>

namespace qelv::designer {

namespace {

using Factory = std::function<QWidget *(QWidget *)>;

// Describes one entry of the widget box: className and nameSpace together give the full class
// name, group is the section heading, include is the header named for generated code, container
// tells Designer whether widgets may be dropped onto it, and create builds the instance.
struct WidgetInfo
{
    QString className; // without the namespace
    QString nameSpace;
    QString group;
    QString include;
    // True for the page control, tab sheet, group box, panel, panel box and tree-group bar in the
    // table below; Designer treats only those entries as drop targets.
    bool container;
    // Called by createWidget with the parent Designer supplies; the table fills it with make<W>().
    Factory create;
};

// Adapts one WidgetInfo to Designer's custom-widget interface; the accessors return the entry's
// fields, and initialize also registers the extensions the editors and containers rely on.
class ControlWidget
    : public QObject
    , public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_INTERFACES(QDesignerCustomWidgetInterface)
public:
    ControlWidget(WidgetInfo info, QObject *parent)
        : QObject(parent)
        , m_info(std::move(info))
    {}

    // For example, nameSpace "qelv::veltra" and className "TVeltraButton" give
    // "qelv::veltra::TVeltraButton", which domXml writes as the widget class.
    QString name() const override
    {
        return m_info.nameSpace + QStringLiteral("::") + m_info.className;
    }
    QString group() const override { return m_info.group; }
    // Both the tool tip and the What's This text show only the bare class name.
    QString toolTip() const override { return m_info.className; }
    QString whatsThis() const override { return m_info.className; }
    QString includeFile() const override { return m_info.include; }
    // An empty icon, so the widget box shows its default entry icon.
    QIcon icon() const override { return QIcon(); }
    bool isContainer() const override { return m_info.container; }
    QWidget *createWidget(QWidget *parent) override { return m_info.create(parent); }
    bool isInitialized() const override { return m_initialized; }

    // Designer calls this for each custom widget. The extension factory must exist only once per
    // extension manager, so the first call marks the manager with a dynamic property and later
    // calls on any ControlWidget see the mark and return.
    void initialize(QDesignerFormEditorInterface *core) override
    {
        if (m_initialized)
            return;
        m_initialized = true;
        // One extension factory per form editor serves every control.
        QExtensionManager *manager = core->extensionManager();
        // Without a manager the widget still counts as initialized, but it gets no verbs and no
        // container handling.
        if (!manager || manager->property("qelvControlsExtensions").toBool())
            return;
        manager->setProperty("qelvControlsExtensions", true);
        // Parented to the manager, which therefore owns and deletes the factory.
        auto *factory = new ControlsExtensionFactory(manager);
        // One factory is registered for both interfaces; createExtension decides per object and
        // interface what, if anything, to create.
        manager->registerExtensions(factory, Q_TYPEID(QDesignerTaskMenuExtension));
        manager->registerExtensions(factory, Q_TYPEID(QDesignerContainerExtension));
    }

    // For example, className "TVeltraTabSheet" gives class "qelv::veltra::TVeltraTabSheet" with
    // default name "VeltraTabSheet".
    QString domXml() const override
    {
        // The default object name is the class name without its leading T.
        return QStringLiteral("<ui language=\"c++\"><widget class=\"%1\" name=\"%2\"/></ui>")
            .arg(name(), m_info.className.mid(1));
    }

private:
    WidgetInfo m_info;
    // Set by the first initialize call so later calls return at once.
    bool m_initialized = false;
};

// Builds a factory that constructs W with the given parent; W needs a constructor that takes a
// QWidget pointer.
template<class W>
Factory make()
{
    return [](QWidget *parent) -> QWidget * { return new W(parent); };
}

} // namespace

// Plugin entry point that Designer loads; it offers every control of the table below as one
// collection.
class ControlsCollection
    : public QObject
    , public QDesignerCustomWidgetCollectionInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface)
public:
    explicit ControlsCollection(QObject *parent = nullptr)
        : QObject(parent)
    {
        const QString veltra = QStringLiteral("qelv::veltra");
        const QString framewell = QStringLiteral("qelv::framewell");
        const QString tilebox = QStringLiteral("qelv::tilebox");
        // Widget-box section names: Velta, Vorn and Tilebox group the controls by package.
        const QString velta = QStringLiteral("Velta"), vorn = QStringLiteral("Vorn"),
                      tiles = QStringLiteral("Tilebox");
        using namespace qelv::veltra;
        using namespace qelv::framewell;
        using namespace qelv::tilebox;
        // The order of this table is the order in which customWidgets lists the controls.
        const WidgetInfo infos[] = {
            {"TVeltraPageControl", veltra, velta, "qelv/veltra/veltrapagecontrol.h", true,
             make<TVeltraPageControl>()},
            {"TVeltraTabSheet", veltra, velta, "qelv/veltra/veltrapagecontrol.h", true,
             make<TVeltraTabSheet>()},
            {"TVeltaEdit", veltra, velta, "qelv/veltra/veltaedit.h", false, make<TVeltaEdit>()},
            {"TVeltraComboBox", veltra, velta, "qelv/veltra/veltracombobox.h", false,
             make<TVeltraComboBox>()},
            {"TVeltraDTPicker", veltra, velta, "qelv/veltra/veltradtpicker.h", false,
             make<TVeltraDTPicker>()},
            {"TVeltraListBox", veltra, velta, "qelv/veltra/bordercontrols.h", false,
             make<TVeltraListBox>()},
            {"TVeltraMemo", veltra, velta, "qelv/veltra/bordercontrols.h", false,
             make<TVeltraMemo>()},
            {"TVeltraRIchEdit", veltra, velta, "qelv/veltra/bordercontrols.h", false,
             make<TVeltraRIchEdit>()},
            {"TVeltraCheckBox", veltra, velta, "qelv/veltra/veltracheckbox.h", false,
             make<TVeltraCheckBox>()},
            {"TVeltraRadioButton", veltra, velta, "qelv/veltra/veltracheckbox.h", false,
             make<TVeltraRadioButton>()},
            {"TModalSpeedButton", veltra, velta, "qelv/veltra/modalspeedbutton.h", false,
             make<TModalSpeedButton>()},
            {"TVeltraButton", veltra, velta, "qelv/veltra/veltrabutton.h", false,
             make<TVeltraButton>()},
            {"TVeltraBitBtn", veltra, velta, "qelv/veltra/veltrabutton.h", false,
             make<TVeltraBitBtn>()},
            {"TVeltraQQButton", veltra, velta, "qelv/veltra/veltrabutton.h", false,
             make<TVeltraQQButton>()},
            {"TVeltraQQBitBtn", veltra, velta, "qelv/veltra/veltrabutton.h", false,
             make<TVeltraQQBitBtn>()},
            {"TVeltraProgressBar", veltra, velta, "qelv/veltra/veltraprogress.h", false,
             make<TVeltraProgressBar>()},
            {"TVeltraStepbar", veltra, velta, "qelv/veltra/veltraprogress.h", false,
             make<TVeltraStepbar>()},
            {"TVeltraGroupBox", veltra, velta, "qelv/veltra/veltragroupbox.h", true,
             make<TVeltraGroupBox>()},
            {"TVornPanel", framewell, vorn, "qelv/framewell/vornpanel.h", true, make<TVornPanel>()},
            {"TVornTreeGroupBar", framewell, vorn, "qelv/framewell/vorntreegroupbar.h", true,
             make<TVornTreeGroupBar>()},
            {"TVornTreeGroup", framewell, vorn, "qelv/framewell/vorntreegroupbar.h", false,
             make<TVornTreeGroup>()},
            {"TVornSpeedButton", framewell, vorn, "qelv/framewell/vornscrollbar.h", false,
             make<TVornSpeedButton>()},
            {"TVornPanelBox", framewell, vorn, "qelv/framewell/vornpanel.h", true,
             make<TVornPanelBox>()},
            {"TVornListBox", tilebox, tiles, "qelv/tilebox/vornlistbox.h", false,
             make<TVornListBox>()},
        };
        // Each entry is copied into a ControlWidget parented to the collection, so the widgets are
        // deleted together with the collection.
        for (const WidgetInfo &info : infos)
            m_widgets.append(new ControlWidget(info, this));
    }

    // The pointers stay owned by the collection; Designer only reads the list.
    QList<QDesignerCustomWidgetInterface *> customWidgets() const override { return m_widgets; }

private:
    // Filled once in the constructor and never changed afterwards.
    QList<QDesignerCustomWidgetInterface *> m_widgets;
};

} // namespace qelv::designer

#include "controlsplugin.moc"
