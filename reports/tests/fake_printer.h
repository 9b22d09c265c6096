#pragma once

// A scripted printer device for the report tests: its printers, papers, bins and states are
// set by the test; each printed document is written as a PDF file doc<N>.pdf in a folder. With
// unprintable edges scripted it behaves as a driver does: the edges are given for the paper
// upright and turn with it, each document takes the orientation of its page, and drawing starts
// at the printable corner.

#include "qelv/pressa/device.h"

#include <QPainter>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qelv::pressa::test {

class FakePrinter : public PrinterDevice
{
public:
    struct Script
    {
        std::vector<std::string> printers{"OfficeJet", "Archive"};
        std::string port = "usb://1";
        std::map<std::string, PrinterState> states; // missing: ready
        std::string folder;                         // where documents go
        std::vector<int> copiesPerDoc;              // device copies at each document start
        int pages = 0;                              // pages started, over all documents
        QMarginsF marginsMm;                        // unprintable edges, paper upright
    };

    explicit FakePrinter(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
        m_paper = m_defaultPaper = 9; // A4
        if (!m_script->printers.empty())
            m_name = m_script->printers.front();
    }

    std::string deviceName() const override { return m_name; }
    std::string port() const override { return m_name.empty() ? "" : m_script->port; }
    void setTitle(const std::string &title) override { m_title = title; }
    bool beginDoc(double w, double h) override
    {
        m_script->copiesPerDoc.push_back(copies());
        const std::string file = m_script->folder + "/doc" +
                                 std::to_string(m_script->copiesPerDoc.size()) + ".pdf";
        m_pdf = std::make_unique<PdfDevice>(file, 300);
        m_pdf->setTitle(m_title);
        if (m_script->marginsMm.isNull())
            return m_pdf->beginDoc(w, h);
        setOrientation(w > h ? kOrientLandscape : kOrientPortrait);
        if (!m_pdf->beginDoc(w, h))
            return false;
        const QMarginsF m = unprintableMargins();
        m_pdf->canvas()->translate(m.left() * xdpi(), m.top() * ydpi());
        return true;
    }
    // The edges for the orientation set, in inches: landscape turns the upright paper a
    // quarter anticlockwise, so its top edge becomes the left one.
    QMarginsF unprintableMargins() const override
    {
        const QMarginsF m = m_script->marginsMm / 25.4;
        if (orientation() != kOrientLandscape)
            return m;
        return {m.top(), m.right(), m.bottom(), m.left()};
    }
    void beginPage(double w, double h) override
    {
        ++m_script->pages;
        m_pdf->beginPage(w, h);
    }
    void endDoc() override
    {
        if (m_pdf)
            m_pdf->endDoc();
    }
    QPainter *canvas() override { return m_pdf ? m_pdf->canvas() : nullptr; }
    int xdpi() const override { return 300; }
    int ydpi() const override { return 300; }

    std::vector<std::string> printers() const override { return m_script->printers; }
    bool selectPrinter(const std::string &name) override
    {
        const std::string n = printerNameOf(name, m_script->printers);
        for (const auto &p : m_script->printers)
            if (p == n) {
                m_name = p;
                return true;
            }
        return false;
    }
    std::vector<PaperInfo> papers() const override
    {
        return {{"A4", 9, 210, 297}, {"Letter", 1, 215.9, 279.4}, {"A5", 11, 148, 210}};
    }
    std::vector<PaperBin> bins() const override { return {{"Tray 1", 1}, {"Manual", 4}}; }
    bool selectBin(const std::string &name) override
    {
        for (const auto &b : bins())
            if (b.name == name) {
                setBinNumber(b.number);
                return true;
            }
        return false;
    }
    PrinterState printerState(const std::string &name) const override
    {
        auto it = m_script->states.find(name);
        if (it != m_script->states.end())
            return it->second;
        return PrinterDevice::printerState(name);
    }

private:
    std::shared_ptr<Script> m_script;
    std::string m_name;
    std::string m_title;
    std::unique_ptr<PdfDevice> m_pdf;
};

// Installs a fake printer for the life of the object.
class FakePrinterScope
{
public:
    explicit FakePrinterScope(const QString &folder)
        : script(std::make_shared<FakePrinter::Script>())
    {
        script->folder = folder.toStdString();
        auto s = script;
        SetRPDevFactory([s] { return std::make_unique<FakePrinter>(s); });
    }
    ~FakePrinterScope() { SetRPDevFactory(nullptr); }
    std::shared_ptr<FakePrinter::Script> script;
};

} // namespace qelv::pressa::test
