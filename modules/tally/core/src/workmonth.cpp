#include "qelv/tally/workmonth.h"

#include "qelv/conduit/database.h"
#include "qelv/core/globalunit.h"
#include "qelv/paramstore/paramstore.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

namespace qelv::tally {

namespace ps = qelv::paramstore;

namespace {

// The changes noted: their count, the count at the last change of rows, of each month's rows
// and of every month's, and at the last save of each work month's wage rows.
struct RowChanges
{
    std::mutex lock;
    std::uint64_t count = 0;
    std::uint64_t lastRows = 0;
    std::uint64_t anyMonth = 0;
    std::map<std::string, std::uint64_t, std::less<>> months;
    std::map<std::string, std::uint64_t, std::less<>> wages;
};

RowChanges &rowChanges()
{
    static RowChanges changes;
    return changes;
}

// The work month's key among the wage saves: agent, income and declaration month, row kind.
std::string wageKey(const WorkMonth &w)
{
    return w.agent + " " + w.sdyf + " " + w.declarationMonth() + " " + std::to_string(w.cbbz);
}

} // namespace

void NoteRowsChanged(const std::string &sbyf)
{
    RowChanges &c = rowChanges();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.lastRows = ++c.count;
    if (sbyf.empty())
        c.anyMonth = c.count;
    else
        c.months[sbyf] = c.count;
}

std::uint64_t RowsChangeCount()
{
    RowChanges &c = rowChanges();
    const std::lock_guard<std::mutex> hold(c.lock);
    return c.count;
}

bool RowsChangedSince(std::uint64_t count, const std::string &sbyf)
{
    RowChanges &c = rowChanges();
    const std::lock_guard<std::mutex> hold(c.lock);
    if (sbyf.empty())
        return c.lastRows > count;
    if (c.anyMonth > count)
        return true;
    const auto it = c.months.find(sbyf);
    return it != c.months.end() && it->second > count;
}

void NoteWagesChanged(const WorkMonth &work)
{
    RowChanges &c = rowChanges();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.wages[wageKey(work)] = ++c.count;
}

bool WagesChangedSince(std::uint64_t count, const WorkMonth &work)
{
    RowChanges &c = rowChanges();
    const std::lock_guard<std::mutex> hold(c.lock);
    const auto it = c.wages.find(wageKey(work));
    return it != c.wages.end() && it->second > count;
}

namespace {

// The open pages, in the order they opened.
std::vector<MonthPage *> &monthPages()
{
    static std::vector<MonthPage *> pages;
    return pages;
}

// The open pages of the agent's income month; a copy, since a question may close one.
std::vector<MonthPage *> pagesOf(const std::string &agent, const std::string &sdyf)
{
    std::vector<MonthPage *> out;
    for (MonthPage *page : monthPages()) {
        const WorkMonth w = page->shownWork();
        if (!w.backEntry && w.agent == agent && w.sdyf == sdyf)
            out.push_back(page);
    }
    return out;
}

bool stillOpen(const MonthPage *page)
{
    return std::find(monthPages().begin(), monthPages().end(), page) != monthPages().end();
}

} // namespace

MonthPage::MonthPage()
{
    monthPages().push_back(this);
}

MonthPage::~MonthPage()
{
    std::erase(monthPages(), this);
}

bool SettleMonthPages(const std::string &agent, const std::string &sdyf)
{
    for (MonthPage *page : pagesOf(agent, sdyf))
        if (stillOpen(page) && !page->settleBeforeTakingBack())
            return false;
    return true;
}

void ReadMonthPagesAgain(const std::string &agent, const std::string &sdyf)
{
    for (MonthPage *page : pagesOf(agent, sdyf))
        if (stillOpen(page))
            page->readAfterTakingBack();
}

bool IsMonth(std::string_view text)
{
    if (text.size() != 6 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int year = std::stoi(std::string(text.substr(0, 4)));
    const int month = std::stoi(std::string(text.substr(4, 2)));
    return year >= 1900 && year <= 9998 && month >= 1 && month <= 12;
}

std::string MonthText(const std::string &ym)
{
    return ym.size() == 6 ? ym.substr(0, 4) + "年" + ym.substr(4, 2) + "月" : ym;
}

std::string PriorMonth(std::string_view ym)
{
    return IsMonth(ym) ? GetAccountantYM(GetFirstDay(ym)) : std::string();
}

std::string FollowingMonth(std::string_view ym)
{
    return IsMonth(ym) ? GetYM(GetLastDay(ym).addDays(1)) : std::string();
}

std::string WorkMonth::declarationMonth() const
{
    return sdyf > accounting ? sdyf : accounting;
}

WorkMonth WorkMonth::fromGlobals()
{
    WorkMonth w;
    w.agent = ps::gsCurrentEnterpriseId.get();
    w.sdyf = ps::gsSDYF.get();
    w.accounting = ps::gsAccountantYM.get();
    w.dqyf = ps::gsDQYF.get();
    w.operatorId = ps::gsOperatorID.get();
    w.cbbz = ps::gsCBBZ.load();
    w.sblx = ps::giSBLX.load();
    w.backEntry = ps::gbSFBL.load();
    if (w.sdyf.empty())
        w.sdyf = w.accounting;
    return w;
}

namespace {

// The declaration of q's current row, which selects wysbh, sbbz, sbfk, kkfk and sblx of sbzb.
void declarationOf(const conduit::Query &q, Declaration &out)
{
    out.exists = true;
    out.wysbh = q.field("wysbh").toString();
    out.sbbz = static_cast<int>(q.field("sbbz").toInt());
    out.sbfk = static_cast<int>(q.field("sbfk").toInt());
    out.kkfk = static_cast<int>(q.field("kkfk").toInt());
    out.sblx = static_cast<int>(q.field("sblx").toInt());
}

} // namespace

bool ReadDeclaration(conduit::Connection &con, const std::string &agent, const std::string &sbyf,
                     Declaration &out)
{
    out = {};
    try {
        const conduit::Query q = con.query(
            "SELECT wysbh, sbbz, sbfk, kkfk, sblx FROM sbzb WHERE kjywrbm = ? AND sbyf = ? "
            "ORDER BY wysbh DESC",
            {agent, sbyf});
        if (!q.eof())
            declarationOf(q, out);
        return true;
    } catch (const conduit::DbError &) {
        return false;
    }
}

std::string NewDeclarationNumber(conduit::Connection &con, const std::string &agent,
                                 const std::string &sbyf)
{
    const std::string stem = agent + sbyf;
    const conduit::Query q = con.query(
        "SELECT wysbh FROM sbzb WHERE kjywrbm = ? AND sbyf = ?", {agent, sbyf});
    int next = 1;
    for (const auto &row : q.rows()) {
        const std::string w = row[0].toString();
        if (w.size() == stem.size() + 2 && w.compare(0, stem.size(), stem) == 0) {
            const std::string tail = w.substr(stem.size());
            if (tail.find_first_not_of("0123456789") == std::string::npos)
                next = std::max(next, std::stoi(tail) + 1);
        }
    }
    char seq[8];
    std::snprintf(seq, sizeof seq, "%02d", next % 100);
    return stem + seq;
}

std::string SentMonthText(const std::string &month)
{
    return MonthText(month) + "的申报数据已经发送，不能修改！如需修改请启动修正申报。";
}

std::string NotDueMonthText(const std::string &month)
{
    return MonthText(month) + "还没有到申报期，不能申报！";
}

bool OpensOwnDeclaration(conduit::Connection &con, const WorkMonth &work, const Declaration &d)
{
    if (!work.selfCheck() || !d.sent() || d.sbfk != kSbfkAccepted)
        return false;
    const conduit::Query q = con.query(
        "SELECT 1 FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND sdyf = ? AND sbzt = 0",
        {work.agent, work.declarationMonth(), work.sdyf});
    return !q.eof();
}

std::vector<std::string> SelfCheckMonthsFiledWith(conduit::Connection &con,
                                                  const std::string &agent,
                                                  const std::string &sbyf)
{
    std::vector<std::string> months;
    for (conduit::Cursor q = con.cursor("SELECT DISTINCT sdyf FROM sbfb WHERE kjywrbm = ? AND "
                                        "sbyf = ? AND sdyf < ? AND sbzt = 0 ORDER BY sdyf",
                                        {agent, sbyf, sbyf});
         !q.eof(); q.next())
        months.push_back(q.field(0).toString());
    return months;
}

std::string WorkMonthLock(conduit::Connection *con, const WorkMonth &work)
{
    Declaration d;
    const std::string month = work.declarationMonth();
    if (!con || !ReadDeclaration(*con, work.agent, month, d) || !d.sent())
        return {};
    try {
        if (OpensOwnDeclaration(*con, work, d))
            return {};
    } catch (const conduit::DbError &) {
        return {};
    }
    return SentMonthText(month);
}

namespace {

// Adds the mark of file type lbid, or sets the one there is (exists).
void markChanged(conduit::Connection &con, const std::string &agent, const std::string &wysbh,
                 int lbid, bool exists)
{
    if (!exists)
        con.execute("INSERT INTO sbcb (kjywrbm, wysbh, lbid, gxbz) VALUES (?, ?, ?, 1)",
                    {agent, wysbh, lbid});
    else
        con.execute("UPDATE sbcb SET gxbz = 1 WHERE kjywrbm = ? AND wysbh = ? AND lbid = ?",
                    {agent, wysbh, lbid});
}

// What PrepareDeclaration finds of a declaration: whether the income month is attached to it (a
// started self-check attaches its month with an empty number) and the file type's mark.
struct Attachment
{
    bool attached = false;
    bool marked = false;
    bool set = false; // the mark is set already
};

// The rows of the attachment to the declaration the term names, in the columns of sbzb's row
// (k, wysbh, sbbz, sbfk, kkfk, sblx): k 1 for the income month attached, k 2 for the mark with
// its gxbz in sbbz. Values: agent, sbyf, sdyf, the term's; agent, lbid, the term's.
std::string attachmentRows(const std::string &number)
{
    return "SELECT 1 AS k, NULL AS wysbh, NULL AS sbbz, NULL AS sbfk, NULL AS kkfk, NULL AS sblx "
           "FROM sbfb WHERE kjywrbm = ? AND sbyf = ? AND sdyf = ? AND (wysbh = " +
           number +
           " OR wysbh = '' OR wysbh IS NULL) UNION ALL SELECT 2, NULL, gxbz, NULL, NULL, NULL "
           "FROM sbcb WHERE kjywrbm = ? AND lbid = ? AND wysbh = " +
           number;
}

void readAttachment(const conduit::Query &q, Attachment &a)
{
    for (const conduit::Query::Row row : q.rows()) {
        const std::int64_t k = row[0].toInt();
        if (k == 1) {
            a.attached = true;
        } else if (k == 2) {
            a.marked = true;
            a.set = row[2].toInt() == 1;
        }
    }
}

} // namespace

void MarkChanged(conduit::Connection &con, const std::string &agent, const std::string &wysbh,
                 int lbid)
{
    // Counted, not judged by the update: MariaDB reports changed rows, not matched ones.
    const conduit::Query cb = con.query(
        "SELECT 1 FROM sbcb WHERE kjywrbm = ? AND wysbh = ? AND lbid = ?", {agent, wysbh, lbid});
    markChanged(con, agent, wysbh, lbid, !cb.eof());
}

void LockAgentBooks(conduit::Connection &con, const std::string &agent)
{
    // The row's exclusive lock is held until the transaction ends, whether the row was inserted
    // or counted up.
    if (con.dialect() == conduit::kDialectMySql)
        con.execute("INSERT INTO xt_bcsd (kjywrbm, bccs) VALUES (?, 1) ON DUPLICATE KEY UPDATE "
                    "bccs = bccs + 1",
                    {agent});
}

std::string PrepareDeclaration(conduit::Connection &con, const WorkMonth &work, int lbid,
                               std::string &reason)
{
    LockAgentBooks(con, work.agent);
    const std::string sbyf = work.declarationMonth();
    // The month's current declaration (its greatest number) read with its attachment.
    const std::string current = "(SELECT MAX(wysbh) FROM sbzb WHERE kjywrbm = ? AND sbyf = ?)";
    Declaration d;
    Attachment a;
    try {
        const conduit::Query q = con.query(
            "SELECT 0 AS k, wysbh, sbbz, sbfk, kkfk, sblx FROM sbzb WHERE kjywrbm = ? AND "
            "sbyf = ? UNION ALL " +
                attachmentRows(current) + " ORDER BY 1, 2 DESC",
            {work.agent, sbyf, work.agent, sbyf, work.sdyf, work.agent, sbyf, work.agent, lbid,
             work.agent, sbyf});
        if (!q.eof() && q.field("k").toInt() == 0)
            declarationOf(q, d);
        readAttachment(q, a);
    } catch (const conduit::DbError &) {
        throw conduit::DbError(0, "读取申报总表出错！");
    }
    const bool own = OpensOwnDeclaration(con, work, d);
    if (d.sent() && !own) {
        reason = SentMonthText(sbyf);
        return {};
    }
    std::string wysbh = d.wysbh;
    if (!d.exists || own) {
        // A self-check after the month's declaration was accepted is a declaration of its own.
        wysbh = NewDeclarationNumber(con, work.agent, sbyf);
        con.execute("INSERT INTO sbzb (kjywrbm, wysbh, sbyf, sbbz, sbfk, kkfk, sblx, sbcs, yhm) "
                    "VALUES (?, ?, ?, 0, 0, 0, ?, 1, ?)",
                    {work.agent, wysbh, sbyf, own ? kSblxSelfCheck : kSblxNormal,
                     work.operatorId});
        a = {};
        readAttachment(con.query(attachmentRows("?"),
                                 {work.agent, sbyf, work.sdyf, wysbh, work.agent, lbid, wysbh}),
                       a);
    }
    if (!a.attached)
        con.execute("INSERT INTO sbfb (kjywrbm, wysbh, sbyf, sdyf, sbzt, ynse, sjse) VALUES "
                    "(?, ?, ?, ?, 0, 0, 0)",
                    {work.agent, wysbh, sbyf, work.sdyf});
    // A mark already set is left as it is: only a cleared one needs writing.
    if (!a.set)
        markChanged(con, work.agent, wysbh, lbid, a.marked);
    return wysbh;
}

} // namespace qelv::tally
