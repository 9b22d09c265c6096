/*
 * Keeps the shared tab list, the parallel m_forms vector and the strip's pages index-aligned, with
 * entry and page 0 reserved for the sub-application's view. Forms join through registerTab, which
 * parses the message text and finds the form by its handle property; activation and removal go
 * through setActive, removePage and changed. Closing only asks a form to close (FM_CLOSEFORM or
 * close()); the tab goes later, from removeTab when the form reports or from its destroyed signal.
 * m_inChange mutes the strip's Change signal during programmatic page changes, so each caller runs
 * changed() itself, once.
 */
#include "formtabs.h"

#include "shellhelpers.h"
#include "shellstate.h"

#include "qelv/core/gbk.h"
#include "qelv/core/guard.h"
#include "qelv/keystone/frameinterface.h"
#include "qelv/keystone/framemessages.h"
#include "qelv/keystone/globalparam.h"
#include "qelv/veltra/veltrapagecontrol.h"

#include <QTimer>
#include <QWidget>

#include <charconv>

namespace qelv::shell {

namespace {

std::vector<std::unique_ptr<TFuncTabInfo>> &tabList()
{
    return keystone::shellState().gsFormTabsList;
}

// A null form, or one without the property, yields 0, which no registration accepts as a handle.
std::int64_t formHandle(const QWidget *form)
{
    return form ? form->property(kFormHandleProperty).toLongLong() : 0;
}

} // namespace

FormTabs::FormTabs(veltra::TVeltraPageControl *strip, QWidget *clientPanel, QObject *parent)
    : QObject(parent)
    , m_strip(strip)
    , m_client(clientPanel)
{
    // Only an empty strip gets a first page; a strip that already has pages keeps them as they
    // are.
    if (m_strip->PageCount() == 0) {
        // tsFirstPage: the view's page.
        auto *first = new veltra::TVeltraTabSheet(m_strip);
        first->setObjectName(QStringLiteral("tsFirstPage"));
        first->SetPageControl(m_strip);
        first->SetCaption(QStringLiteral("快速向导"));
        first->SetColor(keystone::globalParam().gclFrameBackColor);
    }
    // Only user-driven page changes reach changed() here; setActive and removePage raise
    // m_inChange around their own changes.
    connect(m_strip, &veltra::TVeltraPageControl::Change, this, [this] {
        if (!m_inChange)
            changed();
    });
    m_strip->OnTabDblClick = [this](QObject *) { closeActive(); };
    // The list lives in shared shell state, so entries left there by an earlier FormTabs are
    // dropped before the view entry is made.
    tabList().clear();
    m_forms.clear();
    ensureViewEntry();
}

FormTabs::~FormTabs()
{
    tabList().clear();
}

void FormTabs::ensureViewEntry()
{
    // Restores the invariant that entry 0 exists; its empty FuncCode is what makes page 0
    // uncloseable in changed().
    if (tabList().empty()) {
        auto view = std::make_unique<TFuncTabInfo>();
        tabList().push_back(std::move(view));
        m_forms.assign(1, nullptr);
    }
}

int FormTabs::count() const
{
    return int(tabList().size());
}

int FormTabs::activeIndex() const
{
    return m_strip->ActivePageIndex();
}

int FormTabs::pages() const
{
    return m_strip->PageCount();
}

void FormTabs::setActive(int index)
{
    m_inChange = true;
    m_strip->SetActivePageIndex(index);
    m_inChange = false;
}

void FormTabs::removePage(int index)
{
    m_inChange = true;
    delete m_strip->Pages(index);
    m_inChange = false;
}

std::string FormTabs::codeAt(int index) const
{
    return index >= 0 && index < count() ? tabList()[size_t(index)]->FuncCode : std::string();
}

std::string FormTabs::nameAt(int index) const
{
    const veltra::TVeltraTabSheet *sheet = m_strip->Pages(index);
    return "[" + (sheet ? sheet->Caption().toStdString() : std::string()) + "]（" + codeAt(index) +
           "）";
}

QWidget *FormTabs::formAt(int index) const
{
    return index >= 0 && index < int(m_forms.size()) ? m_forms[size_t(index)].data() : nullptr;
}

int FormTabs::findLast(const std::string &code) const
{
    for (int i = count() - 1; i >= 0; --i) {
        if (tabList()[size_t(i)]->FuncCode == code)
            return i;
    }
    return -1;
}

void FormTabs::watch(QWidget *form)
{
    // A form gone without reporting it leaves no tab behind, and the shared entry never points
    // at freed memory.
    connect(form, &QObject::destroyed, this, [this](QObject *obj) {
        // Walking down from the end lets removeAt erase while the lower indices still to be
        // checked stay valid; entry 0 is never removed here.
        for (int i = count() - 1; i >= 1; --i) {
            if (tabList()[size_t(i)]->Form == obj) {
                // Cleared before removeAt so the entry never holds the pointer of an object being
                // destroyed.
                tabList()[size_t(i)]->Form = nullptr;
                removeAt(i);
            }
        }
    });
}

bool FormTabs::registerTab(const std::string &text)
{
    ensureViewEntry();
    std::vector<std::string> fields;
    std::string rest = text;
    // Exactly three '|' separators are required before the handle; with fewer the text is rejected
    // and nothing changes.
    for (int i = 0; i < 3; ++i) {
        auto bar = rest.find('|');
        if (bar == std::string::npos)
            return false;
        fields.push_back(text::trim(rest.substr(0, bar)));
        rest = rest.substr(bar + 1);
    }
    // Example: "!00!|F01|Orders|12345|1" gives fields "!00!", "F01", "Orders", handle text "12345"
    // and help "1"; with no fifth field help stays "0".
    std::string handleText, help = "0";
    auto bar = rest.find('|');
    if (bar == std::string::npos) {
        handleText = text::trim(rest);
    } else {
        handleText = text::trim(rest.substr(0, bar));
        help = rest.substr(bar + 1);
    }
    std::int64_t handle = 0;
    // The whole handle text must be a number: "123x" stops at 'x', end differs from the text's
    // end, and the text is rejected.
    auto [end, ec] = std::from_chars(handleText.data(), handleText.data() + handleText.size(),
                                     handle);
    if (handleText.empty() || ec != std::errc() || end != handleText.data() + handleText.size() ||
        handle == 0)
        return false;
    // "!00!" places the form in the client panel; any other parent field means the current parent
    // form.
    QWidget *container = fields[0] == "!00!" ? m_client.data() : keystone::GetCurParentForm();
    if (!container)
        return false;
    QWidget *form = nullptr;
    const auto children = container->children();
    // Searched from the last child backwards, so among children carrying the same handle the most
    // recently added wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (w && formHandle(w) == handle) {
            form = w;
            break;
        }
    }
    if (!form)
        return false;
    auto entry = std::make_unique<TFuncTabInfo>();
    entry->FuncCode = text::gbkLeft(fields[1], 50);
    entry->Parent = container;
    entry->Form = form;
    // Compared untrimmed, so only exactly "1" turns help on.
    entry->HasHelp = help == "1";
    if (entry->HasHelp)
        entry->HelpPage = text::gbkLeft(keystone::globalParam().gsHelpHtml, 50);
    tabList().push_back(std::move(entry));
    m_forms.emplace_back(form);
    watch(form);
    // Adding the sheet can make the strip emit Change; it is muted here and changed() below runs
    // once, after the entry and page line up.
    m_inChange = true;
    auto *sheet = new veltra::TVeltraTabSheet(m_strip);
    sheet->SetPageControl(m_strip);
    sheet->SetCaption(QString::fromStdString(fields[2]));
    sheet->SetHint(QString::fromStdString(fields[1]));
    sheet->SetColor(keystone::globalParam().gclFrameBackColor);
    m_inChange = false;
    setActive(sheet->PageIndex());
    changed();
    if (onRegistered)
        onRegistered();
    return true;
}

void FormTabs::changed()
{
    const int active = activeIndex();
    if (!tabList().empty() && active >= 0 && active < count()) {
        TFuncTabInfo *e = tabList()[size_t(active)].get();
        keystone::shellState().gsCurFuncCode.clear();
        keystone::shellState().gsCurFuncCode = e->FuncCode;
        // The view's tab brings the view back over the business forms of the client panel.
        if (active == 0 && m_view) {
            m_view->show();
            m_view->raise();
        }
        if (QWidget *form = formAt(active)) {
            form->show();
            form->raise();
            if (onHelpState)
                onHelpState(e->HasHelp, e->HelpPage);
        }
    }
    // Page 0 and any entry without a code leave gsCurFuncCode empty, so the close hint and close
    // button go off.
    bool canClose = !keystone::shellState().gsCurFuncCode.empty();
    m_strip->setToolTip(canClose ? QStringLiteral("双击鼠标左键可以关闭当前业务窗体") : QString());
    if (onCloseState)
        onCloseState(canClose, pages() > 1);
}

bool FormTabs::activateTab(const std::string &code)
{
    for (int i = count() - 1; i >= 0; --i) {
        if (codeAt(i) != code)
            continue;
        // A page closed and not freed yet is not shown again.
        const QWidget *form = formAt(i);
        // Page 0 is always accepted; other pages need a live form that is not hidden, since a
        // closed form may stay until it is freed.
        if (i > 0 && (!form || form->isHidden()))
            continue;
        setActive(i);
        changed();
        return true;
    }
    return false;
}

void FormTabs::closePage(int index, bool withoutAsking)
{
    QPointer<QWidget> form = formAt(index);
    if (!form)
        return;
    // Set only while the close is under way, so a FM_FORMCLOSED report arriving during the call
    // can tell which of several tabs with one code is going.
    m_closing = form;
    // A form that fails while closing stays; its tab goes only when it reports its end.
    guarded(
        "FormTabs::closePage",
        [&] {
            std::int64_t handle = formHandle(form);
            // A form with a live handle on the bus gets FM_CLOSEFORM and decides itself; otherwise
            // it is closed directly.
            if (handle != 0 && platform::MessageBus::instance().isWindow(handle))
                platform::MessageBus::instance().sendMessage(
                    handle, keystone::FM_CLOSEFORM,
                    withoutAsking ? keystone::kCloseWithoutAsking : 0, 0);
            else
                form->close();
        },
        NoticeKind::Logged);
    m_closing = nullptr;
}

void FormTabs::closeCode(const std::string &code)
{
    int i = findLast(code);
    // Index 0 is never closed by code, even when the view's entry matches.
    if (i >= 1)
        closePage(i);
}

void FormTabs::closeTab(const std::string &text)
{
    std::string code = text::trim(text);
    if (!code.empty())
        closeCode(code);
}

void FormTabs::closeOtherTabs(const std::string &text)
{
    std::string code = text::trim(text);
    // Pages without an entry (i not below count) are skipped; an empty code closes every page but
    // 0.
    for (int i = pages() - 1; i >= 1; --i) {
        if (i >= count())
            continue;
        if (code.empty() || codeAt(i) != code)
            closePage(i);
    }
}

void FormTabs::closeActive()
{
    int i = activeIndex();
    if (i > 0)
        closePage(i);
}

void FormTabs::closeAll()
{
    for (int i = pages() - 1; i >= 1; --i) {
        if (i < count())
            closePage(i);
    }
}

bool FormTabs::mayClosePage(int index)
{
    QPointer<QWidget> form = formAt(index);
    if (!form)
        return true;
    // A form that fails while asked stays, with every page.
    bool may = false;
    guarded(
        "FormTabs::mayClosePage",
        [&] {
            std::int64_t handle = formHandle(form);
            // A form off the bus counts as agreeing; only a bus form answering 0 keeps its page.
            may = handle == 0 || !platform::MessageBus::instance().isWindow(handle) ||
                  platform::MessageBus::instance().sendMessage(handle, keystone::FM_CLOSEFORM,
                                                               keystone::kAskBeforeClosing, 0) != 0;
        },
        NoticeKind::Logged);
    return may;
}

bool FormTabs::closeAllUnlessKept()
{
    for (int i = pages() - 1; i >= 1; --i) {
        if (i < count() && !mayClosePage(i))
            return false;
    }
    // Each was asked: none is asked again.
    closeAllWithoutAsking();
    return true;
}

std::vector<std::string> FormTabs::closeAllWithoutAsking()
{
    std::vector<std::string> closed;
    for (int i = pages() - 1; i >= 1; --i) {
        if (i >= count())
            continue;
        // The name is taken before closing because closePage may remove the tab and shift the
        // indices.
        const std::string name = nameAt(i);
        QPointer<QWidget> form = formAt(i);
        closePage(i, true);
        // A form still visible refused or is still closing, so it is not listed.
        if (!form || !form->isVisible())
            closed.push_back(name);
    }
    return closed;
}

void FormTabs::closeAllOthers()
{
    // When page 0 is active, keep is the view's form, so every business page is closed.
    QPointer<QWidget> keep = formAt(activeIndex());
    for (int i = pages() - 1; i >= 1; --i) {
        if (i < count() && formAt(i) != keep)
            closePage(i);
    }
}

void FormTabs::removeTab(const std::string &code)
{
    // Any removal already running blocks this one, so a report raised while a tab is being removed
    // cannot remove a second tab.
    if (code.empty() || !m_removing.empty() || code == m_removing)
        return;
    m_removing = code;
    guarded(
        "FormTabs::removeTab", [&] { removeTabOf(code); }, NoticeKind::Logged);
    m_removing.clear();
}

void FormTabs::removeTabOf(const std::string &code)
{
    // Of several tabs with the code, the one whose form is going: gone already or being
    // closed by the shell. When that cannot be told, the form's end (its destroyed signal,
    // right after this message from its destructor) removes its own tab; a form that reports
    // without going gets the latest tab of the code removed.
    std::vector<int> matches;
    int chosen = -1;
    for (int i = count() - 1; i >= 1; --i) {
        if (tabList()[size_t(i)]->FuncCode != code)
            continue;
        matches.push_back(i);
        QWidget *f = formAt(i);
        // Scanning from the end, the first match whose form is gone or is the one being closed is
        // chosen; e.g. tabs of F01 at 2 and 4 with the form at 4 in m_closing choose 4.
        if (chosen < 0 && (!f || (m_closing && f == m_closing)))
            chosen = i;
    }
    // A single tab with the code is removed even while its form still lives.
    if (chosen < 0 && matches.size() == 1)
        chosen = matches.front();
    if (chosen >= 1) {
        removeAt(chosen);
    } else if (!matches.empty()) {
        std::vector<QPointer<QWidget>> candidates;
        for (int i : matches)
            candidates.emplace_back(formAt(i));
        // Deferred to the next event loop turn, by which time a form that is going has been
        // destroyed and its watch handler has removed its own tab.
        QTimer::singleShot(0, this, [this, code, candidates] {
            for (const auto &f : candidates) {
                if (!f)
                    return; // one of them went and took its tab along
            }
            int i = findLast(code);
            if (i >= 1)
                removeAt(i);
        });
    }
}

void FormTabs::removeAt(int index)
{
    if (index < 1 || index >= count())
        return;
    if (QWidget *f = formAt(index))
        disconnect(f, &QObject::destroyed, this, nullptr);
    tabList().erase(tabList().begin() + index);
    m_forms.erase(m_forms.begin() + index);
    removePage(index);
    // Stays at the same index unless it ran past the end: with pages 0..2 and index 2 removed,
    // pages() is 2 and page 1 becomes active.
    setActive(index > pages() - 1 ? index - 1 : index);
    m_strip->update();
    changed();
}

void FormTabs::ResetTabsToView(QWidget *view)
{
    // Disconnected before clearing so the old forms' later destruction cannot remove entries from
    // the new list.
    for (int i = count() - 1; i >= 1; --i) {
        if (QWidget *f = formAt(i))
            disconnect(f, &QObject::destroyed, this, nullptr);
    }
    tabList().clear();
    m_forms.clear();
    // Page 0 survives and is reused for the new view; its hint and colour are reset below.
    while (pages() > 1)
        removePage(pages() - 1);
    m_view = view;
    auto entry = std::make_unique<TFuncTabInfo>();
    entry->Parent = view;
    entry->Form = view ? FindChildForm(view) : nullptr;
    m_forms.emplace_back(entry->Form);
    tabList().push_back(std::move(entry));
    if (veltra::TVeltraTabSheet *first = m_strip->Pages(0)) {
        first->SetHint(QString());
        first->SetColor(keystone::globalParam().gclFrameBackColor);
    }
    setActive(0);
    changed();
    if (onHelpState)
        onHelpState(false, {});
}

} // namespace qelv::shell
