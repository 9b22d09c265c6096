#pragma once

// The base of every part of a report: a name, the component it is laid out in (Parent), the one
// that owns it (Owner) and its geometry in inches relative to its parent.

#include "qelv/pressa/global.h"

#include <string>
#include <vector>

namespace qelv::pressa {

class ReportRun;

class QELV_PRESSA_EXPORT Component
{
public:
    explicit Component(std::string name = {});
    virtual ~Component();
    Component(const Component &) = delete;
    Component &operator=(const Component &) = delete;

    std::string Name;
    Component *Owner = nullptr;
    double Left = 0.0;
    double Top = 0.0;
    double Width = 0.0;
    double Height = 0.0;
    bool Visible = true;

    Component *Parent() const { return m_parent; }
    // Moves the component into another parent's children (nullptr: none).
    void SetParent(Component *parent);
    const std::vector<Component *> &Children() const { return m_children; }

    // Called on every component of a report before and after each run.
    virtual void BeforeReport(ReportRun &run);
    virtual void AfterReport(ReportRun &run);

private:
    Component *m_parent = nullptr;
    std::vector<Component *> m_children;
};

} // namespace qelv::pressa
