#pragma once

// The memo components: a text that wraps into lines of its width and prints as many lines as
// fit its height (TRaveMemo), and the same for a text taken from a data field (TRaveDataMemo). A
// text that begins with "{\rtf" is read as rich text.

#include "qelv/pressa/global.h"
#include "qelv/pressa/memobuf.h"
#include "qelv/pressa/report.h"

#include <memory>
#include <string>
#include <vector>

class QPainter;

namespace qelv::pressa {

struct TRaveMailMergeItem
{
    std::string SearchToken;
    std::string ReplaceString; // an expression
    bool CaseMatters = false;
};

// The mail-merge list; a new item is empty.
class QELV_PRESSA_EXPORT TRaveMailMergeList : public std::vector<TRaveMailMergeItem>
{
public:
    TRaveMailMergeItem &Add();
};

class QELV_PRESSA_EXPORT TRaveMemo : public TRaveCustomText
{
public:
    explicit TRaveMemo(std::string name = {});
    ~TRaveMemo() override;

    TRaveMailMergeList MailMergeItems;
    bool ExpandParent = true;
    bool ContainsRTF = false;
    int Anchor = 0; // low nibble horizontal, high nibble vertical

    std::string Text() const { return GetText(); }
    virtual void SetText(const std::string &text);
    void SetMailMergeItems(const std::vector<TRaveMailMergeItem> &items);

    virtual void Print(ReportCursor &report);
    virtual double HeightToPrint(ReportCursor &report);
    virtual bool GetDonePrinting() const;
    virtual void InitData(ReportCursor &report);
    void BeforeReport(ReportRun &run) override;
    void AfterReport(ReportRun &run) override;
    // Design view: the text broken at the component's width, painted at dpi from (0, 0).
    virtual void Paint(QPainter &canvas, double dpi);
    virtual void Resize();
    // Asked whether the design view frames the component; no designer here answers true.
    static bool (*DesignerQuery)(const TRaveMemo &memo);

    TMemoBuf *Buffer() const { return m_buf.get(); }
    const std::vector<std::string> &DisplayLines() const { return m_lines; }

protected:
    virtual std::string GetText() const;
    ReportRun *run() const { return m_run; }
    void DropDisplayLines() { m_lines.clear(); }

private:
    void InitMemoBuf(ReportCursor &report);

    std::string m_text;
    std::unique_ptr<TMemoBuf> m_buf;
    bool m_initialised = false;
    int m_savedAnchor = 0;
    std::vector<std::string> m_lines;
    ReportRun *m_run = nullptr;
};

class QELV_PRESSA_EXPORT TRaveDataMemo : public TRaveMemo
{
public:
    using TRaveMemo::TRaveMemo;

    std::string DataField; // expression
    pressa::TRaveDataView *DataView = nullptr;

    void SetDataField(const std::string &name);
    // A component is being replaced: a data view that is the old one becomes the new one.
    void Changing(Component *oldComponent, Component *newComponent);

protected:
    std::string GetText() const override;
};

} // namespace qelv::pressa
