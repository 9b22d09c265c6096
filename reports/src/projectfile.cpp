/*
 * Builds a TRvProject from an XML report project whose root is RaveProject. A first pass over the
 * root's children sets parameters and creates data views with typed fields, indexing each view by
 * its upper-cased name. A second pass creates one report per Report element and fills its first
 * page from the Page element. Loader walks components recursively, adding each under its parent,
 * and resolves DataView attributes at once, but queues Controller names until the whole page is
 * built, so a band may name a controller that appears later. A file that does not parse or has
 * another root yields an opened but empty project.
 */
#include "qelv/pressa/projectfile.h"

#include "qelv/core/gbk.h"
#include "qelv/pressa/error.h"
#include "qelv/pressa/memo.h"
#include "qelv/pressa/report.h"
#include "qelv/pressa/rvreport.h"
#include "qelv/pressa/rvrptglobal.h"

#include <QDomDocument>
#include <QFile>

#include <map>

namespace qelv::pressa {

namespace {

// The attribute name is read as Latin-1, so only ASCII names are expected.
double num(const QDomElement &e, const char *name)
{
    return GetNodeAttrFloat(e, QString::fromLatin1(name));
}

std::string str(const QDomElement &e, const char *name)
{
    return GetNodeAttr(e, QString::fromLatin1(name));
}

void geometry(Component &c, const QDomElement &e)
{
    c.Left = num(e, "Left");
    c.Top = num(e, "Top");
    c.Width = num(e, "Width");
    c.Height = num(e, "Height");
    // Visible changes only when the attribute exists; any value but "0" makes the component
    // visible.
    if (e.hasAttribute(QStringLiteral("Visible")))
        c.Visible = str(e, "Visible") != "0";
}

void textProps(TRaveCustomText &t, const QDomElement &e)
{
    // Font and Justify strings go through TRvReport's parsers; Truncate is on only for exactly
    // "1".
    TRvReport::SetTextFont(t.Font, str(e, "Font"));
    t.FontJustify = TRvReport::GetTextAlign(str(e, "Justify"));
    t.Truncate = str(e, "Truncate") == "1";
}

// Per-load state: the data views by upper-cased name, plus band and calc-text controller names
// queued until their report's page is complete.
struct Loader
{
    TRvProject &project;
    std::map<std::string, TRaveDataView *> views;
    std::vector<std::pair<TRaveBand *, std::string>> controllers;
    std::vector<std::pair<TRaveCalcText *, std::string>> calcControllers;

    TRaveDataView *view(const QDomElement &e)
    {
        const std::string name = str(e, "DataView");
        if (name.empty())
            return nullptr;
        // Upper-casing ASCII letters matches how views are keyed, so names match
        // case-insensitively; an empty attribute means no view, and an unknown name throws.
        auto it = views.find(text::upperAscii(name));
        if (it == views.end())
            throw ReportError("Unknown data view [" + name + "] in the report project.");
        return it->second;
    }

    void component(Page &page, Component &parent, const QDomElement &e)
    {
        const QString tag = e.tagName();
        const std::string name = str(e, "Name");
        if (tag == QLatin1String("Region")) {
            // Regions and bands recurse into their child elements with themselves as parent; the
            // other components are leaves.
            auto *r = page.Add<TRaveRegion>(&parent, name);
            geometry(*r, e);
            children(page, *r, e);
        } else if (tag == QLatin1String("Band") || tag == QLatin1String("DataBand")) {
            TRaveBand *b = nullptr;
            if (tag == QLatin1String("DataBand")) {
                auto *d = page.Add<TRaveDataBand>(&parent, name);
                d->View = view(e);
                b = d;
            } else {
                b = page.Add<TRaveBand>(&parent, name);
            }
            geometry(*b, e);
            // A band with zero width takes its parent's width, so it spans its region or page by
            // default.
            if (b->Width == 0)
                b->Width = parent.Width;
            // PrintLoc and PrintOcc keep the band's defaults when absent.
            if (e.hasAttribute(QStringLiteral("PrintLoc")))
                b->Style.PrintLoc = static_cast<unsigned>(GetNodeAttrInt(e, "PrintLoc"));
            if (e.hasAttribute(QStringLiteral("PrintOcc")))
                b->Style.PrintOcc = static_cast<unsigned>(GetNodeAttrInt(e, "PrintOcc"));
            // The controller is queued rather than resolved, since the named band may appear later
            // in the page.
            if (!str(e, "Controller").empty())
                controllers.emplace_back(b, str(e, "Controller"));
            children(page, *b, e);
        } else if (tag == QLatin1String("Text")) {
            auto *t = page.Add<TRaveText>(&parent, name);
            geometry(*t, e);
            textProps(*t, e);
            t->Text = e.text().toStdString();
        } else if (tag == QLatin1String("DataText")) {
            auto *t = page.Add<TRaveDataText>(&parent, name);
            geometry(*t, e);
            textProps(*t, e);
            t->DataField = str(e, "DataField");
            t->View = view(e);
        } else if (tag == QLatin1String("CalcText")) {
            auto *t = page.Add<TRaveCalcText>(&parent, name);
            geometry(*t, e);
            textProps(*t, e);
            t->DataField = str(e, "DataField");
            t->DisplayFormat = str(e, "DisplayFormat");
            t->CalcType = GetNodeAttrInt(e, "CalcType");
            t->View = view(e);
            // Every calc text is queued, even with an empty Controller attribute.
            calcControllers.emplace_back(t, str(e, "Controller"));
        } else if (tag == QLatin1String("Memo")) {
            auto *m = page.Add<TRaveMemo>(&parent, name);
            geometry(*m, e);
            textProps(*m, e);
            m->SetText(e.text().toStdString());
        } else if (tag == QLatin1String("DataMemo")) {
            auto *m = page.Add<TRaveDataMemo>(&parent, name);
            geometry(*m, e);
            textProps(*m, e);
            m->SetDataField(str(e, "DataField"));
            m->DataView = view(e);
        } else if (tag == QLatin1String("HLine")) {
            geometry(*page.Add<TRaveHLine>(&parent, name), e);
        } else if (tag == QLatin1String("VLine")) {
            geometry(*page.Add<TRaveVLine>(&parent, name), e);
        } else {
            // Any unrecognised tag aborts the whole load.
            throw ReportError("Unknown component <" + tag.toStdString() +
                              "> in the report project.");
        }
    }

    void children(Page &page, Component &parent, const QDomElement &e)
    {
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            component(page, parent, c);
    }
};

} // namespace

void LoadProjectFile(TRvProject &project, const std::string &path)
{
    // The project is opened before the file is read, so even a failed read leaves it opened.
    project.Open();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError("Cannot read the report project [" + path + "].");
    QDomDocument doc;
    if (!doc.setContent(f.readAll()) ||
        doc.documentElement().tagName() != QLatin1String("RaveProject"))
        return; // not a designed project: an empty container
    Loader loader{project, {}, {}, {}};
    const QDomElement root = doc.documentElement();
    // This pass handles only Param and DataView children; Report elements are read in the second
    // loop, so views declared after a report are still found.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() == QLatin1String("Param")) {
            project.SetParam(str(e, "Name"), e.text().toStdString());
        } else if (e.tagName() == QLatin1String("DataView")) {
            TRaveDataView *v = project.NewDataObject(str(e, "Name"));
            v->ConnectionName = str(e, "Connection");
            for (QDomElement fe = e.firstChildElement(QStringLiteral("Field")); !fe.isNull();
                 fe = fe.nextSiblingElement(QStringLiteral("Field"))) {
                const std::string kind = str(fe, "Kind");
                const std::string name = str(fe, "Name");
                const std::string field = str(fe, "FieldName");
                DataField *df = nullptr;
                // Kind selects the field class; a missing or unknown kind gives a string field.
                if (kind == "DateTime")
                    df = v->AddField<TRaveDateTimeField>(name, field);
                else if (kind == "Integer")
                    df = v->AddField<TRaveIntegerField>(name, field);
                else if (kind == "Float")
                    df = v->AddField<TRaveFloatField>(name, field);
                else if (kind == "BCD")
                    df = v->AddField<TRaveBCDField>(name, field);
                else
                    df = v->AddField<TRaveStringField>(name, field);
                df->DisplayFormat = str(fe, "DisplayFormat");
            }
            // Keyed by upper-cased name, so a later view with the same name replaces the earlier
            // one in the lookup.
            loader.views[text::upperAscii(v->Name)] = v;
        }
    }
    for (QDomElement e = root.firstChildElement(QStringLiteral("Report")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Report"))) {
        Report *report = project.NewReport();
        report->Name = str(e, "Name");
        // Only the first Page element is loaded, into the report's existing first page.
        const QDomElement pe = e.firstChildElement(QStringLiteral("Page"));
        Page &page = *report->FirstPage();
        if (!pe.isNull()) {
            if (pe.hasAttribute(QStringLiteral("Width")))
                page.PageWidth = num(pe, "Width");
            if (pe.hasAttribute(QStringLiteral("Height")))
                page.PageHeight = num(pe, "Height");
            // Orientation is 1 when the page is wider than tall; equal sizes give 0.
            page.Orientation = page.PageWidth > page.PageHeight ? 1 : 0;
            loader.children(page, page, pe);
        }
        // Controllers are looked up only in this report's page; a missing component or one that is
        // not a band throws.
        for (auto &[band, name] : loader.controllers) {
            auto *c = dynamic_cast<TRaveBand *>(page.FindComponent(name));
            if (!c)
                throw ReportError("Unknown controller band [" + name + "] in the report project.");
            band->SetControllerBand(c);
        }
        for (auto &[calc, name] : loader.calcControllers)
            calc->Controller = dynamic_cast<TRaveDataBand *>(page.FindComponent(name));
        // Cleared so the next report resolves only its own components.
        loader.controllers.clear();
        loader.calcControllers.clear();
    }
}

} // namespace qelv::pressa
