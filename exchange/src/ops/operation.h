#pragma once

// The exchange's operations: one unit per business code (op_<code>_<what>.cpp) doing that
// code's work on the exchange object, found by code in the operation table (table.cpp), and the
// frame most of them run on.

#include "qelv/core/datetime.h"
#include "qelv/tolvar/combuisin.h"

#include <functional>
#include <string>
#include <vector>

namespace qelv::tolvar::ops {

using Answer = TComBuisin::Answer;

// An operation's entry: runs it on the exchange, the result text in msg.
using Entry = bool (*)(TComBuisin &ex, std::string &msg);

// The entry of a business code; null when the exchange has no operation for it.
Entry find(int code);

// The text when an answer handler throws.
inline constexpr const char *kHandleThrew = "处理反馈信息时出现异常！";

// The progress and result texts of one operation's frame.
struct FrameTexts
{
    std::string preparing, prepFailed, prepFailedPrefix, prepared, postFailedPrefix, processing,
        done, donePrefix, procFailed, procFailedPrefix;
    int prepFailedPos = 100; // progress position when the request could not be prepared
};

// The steps of an operation on the frame: prepare the request (build), post it, apply the answer
// (handle) inside one transaction, report with the texts.
struct Frame
{
    FrameTexts texts{};
    std::function<bool(std::string &)> build{};
    std::function<bool(std::string &)> handle{};
    // After the commit, before the done texts.
    std::function<void()> afterCommit{};
    // After a failed post, before the failure text.
    std::function<void()> onPostFailure{};
    // When the operation ends, on every path.
    std::function<void()> atEnd{};
    // The prefix of a failed preparation replaces the builder's text instead of leading it.
    bool prepReplacesMsg = false;
    // A failed preparation leaves msg as the builder left it: no prefix, no line of stars.
    bool prepKeepsMsg = false;
    // An answer that brought back nothing counts as a failed post.
    bool emptyAnswerFails = false;
    // The handler opens, commits and rolls back its own transaction.
    bool handlerOwnsTransaction = false;
    // The text when the builder throws; empty leaves msg as the builder left it.
    std::string buildThrew{};
    // The text when the handler throws.
    std::string handleThrew = kHandleThrew;
    // A failed handler leaves the progress position and text as they were while it ran.
    bool keepProgressOnFailure = false;
    // The done text ends with the line of stars (EndMsg).
    bool doneEndMsg = true;
    // A failed handler reports with the done texts when this answers true (the answer held the
    // bureau's own result, so nothing was applied).
    std::function<bool()> failedAsDone{};
    // A failed handler whose answer the bureau refused (refused answers true) reports with
    // refusedPrefix in place of the texts' procFailedPrefix.
    std::function<bool()> refused{};
    std::string refusedPrefix{};
};

bool runFrame(TComBuisin &ex, const Frame &frame, std::string &msg);

// Runs handle inside one transaction: committed when it answers true, rolled back otherwise.
// threw is msg when handle throws.
bool inTransaction(const std::function<bool(std::string &)> &handle, std::string &msg,
                   const std::string &threw = kHandleThrew);

// Runs the caller's preparation of the declarations (TComBuisin::prepareDeclarations), then build,
// in one transaction: committed when both answer true, rolled back otherwise, also when either
// throws (the exception goes on). The lock the preparation takes (on SQLite the transaction's
// own write lock) is held from the preparation through the sent mark the build sets.
bool preparedBuild(TComBuisin &ex, const std::function<bool(std::string &)> &build,
                   std::string &msg);

// The depth of the connection's open transactions (0 without a connection).
int transactionDepth();

// Rolls back every transaction opened above depth: a step that threw may have left its own open.
void rollbackTo(int depth);

// The bureau refused the upload: the answer's head was read and carries one of its error codes,
// which reset the declarations to unsent.
bool refusedByBureau(const TComBuisin &ex);

// Commits the operation's transaction. A commit the database refuses leaves nothing of it (rolled
// back) and msg is the database's text.
bool commitOrRollBack(std::string &msg);

// The file types the agent's unsent declaration wysbh sends: those its sbcb rows list, in order,
// and the withholding report (3) always. exported: the declaration may also be one sent (as an
// exported pack) whose audit has neither succeeded nor is in process. False with the reason in
// msg.
bool declarationFileTypes(TComBuisin &ex, const std::string &wysbh, std::vector<int> &types,
                          std::string &msg, bool exported = false);

// Empties the sub-application's Temp folder (ParamStore gsAppPath + "Temp").
void emptyAppTemp();

// A date-time of an answer in the local format; now when it does not parse.
DateTime localTimeOrNow(const std::string &value);

} // namespace qelv::tolvar::ops
