// The operation frame (progress and result texts around preparing the request, posting it and
// applying the answer in one transaction) and the small helpers operations share.

#include "deps.h"
#include "msgids.h"
#include "ops/operation.h"

#include "qelv/core/gbk.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/businfunc.h"

#include <algorithm>

namespace qelv::tolvar::ops {

// Gives zero when there is no current connection, so callers can compare depths without checking
// for one.
int transactionDepth()
{
    const auto con = tabula::currentConnection();
    return con ? con->transactionDepth() : 0;
}

// Rolls back one level per pass, from the current depth down to depth: with 3 levels open and
// depth 1, it rolls back twice.
void rollbackTo(int depth)
{
    // A level whose rollback the database refuses still ends, so the loop goes on to depth.
    for (int open = transactionDepth(); open > depth; --open)
        tabula::DBRollback();
}

namespace {

// Runs three phases in order: building the request, posting it and applying the answer. It stops
// at the first failure and returns true only when the answer was applied.
bool runSteps(TComBuisin &ex, const Frame &f, std::string &msg)
{
    const FrameTexts &t = f.texts;
    // Preparing the request and applying the answer count nothing: the gauge is busy; the post
    // counts its bytes.
    dep::setProgressBusy();
    dep::setProgressMsg(t.preparing);
    bool built = false;
    try {
        built = f.build(msg);
    } catch (...) {
        built = false;
        if (!f.buildThrew.empty())
            msg = f.buildThrew;
    }
    if (!built) {
        dep::setProgressPos(t.prepFailedPos);
        dep::setProgressMsg(t.prepFailed);
        // prepKeepsMsg leaves build's message as it is. Otherwise prepReplacesMsg ends msg with
        // the prefix alone, or else the prefix is put before build's message.
        if (!f.prepKeepsMsg)
            msg = TComBuisin::EndMsg(f.prepReplacesMsg ? t.prepFailedPrefix
                                                       : t.prepFailedPrefix + msg);
        return false;
    }
    dep::setProgressPos(50);
    dep::setProgressMsg(t.prepared);

    int code = 0;
    // With emptyAnswerFails, an empty answer counts as a failed post. A failure that left code at
    // 0 is reported as kTransportCallFailed.
    if (!ex.postRequest(code) || (f.emptyAnswerFails && ex.responseText().empty())) {
        if (code == 0)
            code = msgid::kTransportCallFailed;
        if (f.onPostFailure)
            f.onPostFailure();
        msg = TComBuisin::EndMsg(t.postFailedPrefix + dep::errText(code));
        return false;
    }
    dep::setProgressBusy();
    dep::setProgressMsg(t.processing);

    bool handled = false;
    // When the handler opens and ends its own transactions, the depth after it runs is compared
    // with the depth before. Any levels it left open are rolled back, and a success becomes a
    // failure with handleThrew as its message.
    if (f.handlerOwnsTransaction) {
        const int depth = transactionDepth();
        try {
            handled = f.handle(msg);
        } catch (...) {
            handled = false;
            msg = f.handleThrew;
        }
        if (transactionDepth() > depth) { // the handler did not end what it opened
            rollbackTo(depth);
            if (handled)
                msg = f.handleThrew;
            handled = false;
        }
    } else {
        // Otherwise the handler runs in one transaction from inTransaction, which is rolled back
        // on false or on an exception.
        handled = inTransaction(f.handle, msg, f.handleThrew);
    }
    if (handled) {
        dep::setProgressPos(100);
        // afterCommit runs only on success, after the handler's transaction has ended.
        if (f.afterCommit)
            f.afterCommit();
        dep::setProgressMsg(t.done);
        msg = f.doneEndMsg ? TComBuisin::EndMsg(t.donePrefix + msg) : t.donePrefix + msg;
        return true;
    }
    // failedAsDone shows the operation as finished and ends msg with the done prefix, yet the
    // frame still reports failure.
    if (f.failedAsDone && f.failedAsDone()) {
        dep::setProgressPos(100);
        dep::setProgressMsg(t.done);
        msg = TComBuisin::EndMsg(t.donePrefix + msg);
        return false;
    }
    // keepProgressOnFailure leaves the gauge and text where the handler put them.
    if (!f.keepProgressOnFailure) {
        dep::setProgressPos(100);
        dep::setProgressMsg(t.procFailed);
    }
    // refusedPrefix is used when the refused test says so, for example refusedByBureau; otherwise
    // the processing-failed prefix is used.
    const bool refused = f.refused && f.refused();
    msg = TComBuisin::EndMsg((refused ? f.refusedPrefix : t.procFailedPrefix) + msg);
    return false;
}

} // namespace

// atEnd runs once, whether runSteps returns or throws; an exception is passed on to the caller
// after atEnd has run.
bool runFrame(TComBuisin &ex, const Frame &frame, std::string &msg)
{
    bool result = false;
    try {
        result = runSteps(ex, frame, msg);
    } catch (...) {
        if (frame.atEnd)
            frame.atEnd();
        throw;
    }
    if (frame.atEnd)
        frame.atEnd();
    return result;
}

namespace {

// Runs f inside one transaction: committed when it answers true, rolled back otherwise. When f
// throws, the transaction is rolled back and msg is threw, or without threw the exception goes on.
bool transact(const std::function<bool(std::string &)> &f, std::string &msg,
              const std::string *threw)
{
    // The depth is taken before beginning, so rolling back to it undoes this level and any level f
    // left open. When the begin fails, f never runs.
    const int depth = transactionDepth();
    if (!tabula::DBBeginTran()) {
        msg = "打开数据库事务出错！";
        return false;
    }
    bool done = false;
    try {
        done = f(msg);
    } catch (...) {
        if (!threw) {
            rollbackTo(depth);
            throw;
        }
        done = false;
        msg = *threw;
    }
    // A failed commit turns success into failure; commitOrRollBack has already set msg.
    if (done && !commitOrRollBack(msg))
        done = false;
    if (!done)
        rollbackTo(depth);
    return done;
}

} // namespace

bool inTransaction(const std::function<bool(std::string &)> &handle, std::string &msg,
                   const std::string &threw)
{
    return transact(handle, msg, &threw);
}

bool preparedBuild(TComBuisin &ex, const std::function<bool(std::string &)> &build,
                   std::string &msg)
{
    // Preparing the declarations and building the request share one transaction. With no threw
    // text, an exception rolls it back and is passed on.
    return transact([&](std::string &m) { return ex.prepareDeclarations(m) && build(m); }, msg,
                    nullptr);
}

bool refusedByBureau(const TComBuisin &ex)
{
    // True only when the answer head was read and marks an error.
    return ex.answerHeadRead() && ex.answerIsError();
}

bool commitOrRollBack(std::string &msg)
{
    // The depth is taken before committing. On failure the loop rolls back to one level below it,
    // for example from 2 down to 1, ending the level the commit was meant to close.
    const int depth = transactionDepth();
    if (tabula::DBCommit())
        return true;
    msg = "提交数据库事务出错：" + tabula::lastError();
    rollbackTo(depth - 1);
    return false;
}

bool declarationFileTypes(TComBuisin &ex, const std::string &wysbh, std::vector<int> &types,
                          std::string &msg, bool exported)
{
    tabula::Query &q = ex.query();
    // With exported, rows already sent also count unless their sbfk is 10 or 12; without it, only
    // unsent rows count.
    const std::string state = exported
                                  ? "(zb.sbbz = 0 OR (zb.sbbz = 1 AND zb.sbfk <> 10 AND "
                                    "zb.sbfk <> 12)) "
                                  : "zb.sbbz = 0 ";
    if (!tabula::ExecADOQuery("SELECT cb.lbid FROM sbzb zb, sbcb cb WHERE " + state +
                                  "AND zb.kjywrbm = ? AND zb.wysbh = ? "
                                  "AND zb.kjywrbm = cb.kjywrbm AND zb.wysbh = cb.wysbh ORDER BY "
                                  "cb.lbid",
                              q, true, {dep::enterpriseId(), wysbh})) {
        msg = dep::errText(msgid::kDeclarationUnread);
        return false;
    }
    // A query that returns no rows means there is nothing to upload, and it is reported apart from
    // a failed query.
    if (q.eof()) {
        msg = dep::errText(msgid::kNoUnsentDeclaration);
        return false;
    }
    types.clear();
    for (; !q.eof(); q.next())
        types.push_back(static_cast<int>(q.field("lbid").toInt()));
    q.close();
    // Type 3 is always included, appended after the sorted ids when absent: ids 1 and 5 give 1, 5,
    // 3.
    if (std::find(types.begin(), types.end(), 3) == types.end())
        types.push_back(3);
    return true;
}

void emptyAppTemp()
{
    EmptyDir(dep::appPath() + "Temp");
}

DateTime localTimeOrNow(const std::string &value)
{
    DateTime d;
    // The text is trimmed first; an empty or unparsable value gives the current time.
    return DateTime::tryParse(text::trim(value), d) ? d : DateTime::now();
}

} // namespace qelv::tolvar::ops
