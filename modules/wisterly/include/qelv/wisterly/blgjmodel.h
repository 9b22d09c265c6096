#pragma once

// The back-entry page without its widgets: one row per month of the back-entry range (payers,
// income, tax, status), the ticked month, the footers, and the page's actions. The business
// functions run by function code; they learn their months from ParamStore's glsSDYF, which the
// actions fill.
//
// While the model exists the sub-application is in back-entry mode (gbSFBL), gsSDYF and
// gsAccountantYM name the ticked month and gsCBBZ and giSBLX are 0; Release (or the destructor)
// puts back the four values they had when it was made, leaves back-entry mode and empties
// glsSDYF. Main thread.

#include "qelv/core/currency.h"
#include "qelv/wisterly/mainpagemodel.h"
#include "qelv/wisterly/wisterlyexport.h"

#include <functional>
#include <string>
#include <vector>

namespace qelv::wisterly {

struct BackEntryRow
{
    bool checked = false;
    std::string month;     // "yyyymm"
    std::string monthText; // "yyyy年mm月"
    int payers = 0;
    Currency income;
    Currency tax;
    std::string status;

    friend bool operator==(const BackEntryRow &, const BackEntryRow &) = default;
};

// Function codes of the page.
inline constexpr const char *kFuncTaxpayers = "03012-01-05-00-00";
inline constexpr const char *kFuncBuildData = "03021-02-15-00-00";
inline constexpr const char *kFuncNetDeclare = "03031-03-02-00-00";
inline constexpr const char *kFuncMediumDeclare = "03031-03-03-00-00";
inline constexpr const char *kFuncNetFeedback = "03031-03-04-00-00";
inline constexpr const char *kFuncMediumFeedback = "03031-03-05-00-00";
inline constexpr const char *kFuncChangeSystem = "03071-07-03-00-00";
inline constexpr const char *kFuncAfterMove = "03000-07-00-00-00";

class QELV_WISTERLY_EXPORT BackEntryPageModel
{
public:
    // The months gsBLQSYF..gsBLZZYF in glsSDYF and as rows, the first ticked.
    explicit BackEntryPageModel(PageServices services);
    ~BackEntryPageModel();
    BackEntryPageModel(const BackEntryPageModel &) = delete;
    BackEntryPageModel &operator=(const BackEntryPageModel &) = delete;

    const std::vector<BackEntryRow> &rows() const { return m_rows; }
    int focus() const { return m_focus; } // -1: none

    // Footers: "合计：n", the payers' sum, the income and tax sums as the page shows them.
    std::string countFooter() const;
    std::string payersFooter() const;
    std::string incomeFooter() const;
    std::string taxFooter() const;

    // A click on a row (-1: on none): the row gets the focus; an unticked row becomes the only
    // ticked one and its month the month in work (gsSDYF, gsAccountantYM).
    void click(int row);

    // A function button or menu entry carrying code (empty: none configured); glsSDYF as the
    // last action left it.
    void runFunction(const std::string &code);
    // "生成数据": the months without a declaration or with an undeclared one, then its function,
    // also with no month. A failing query runs nothing.
    void buildData();
    // The send and feedback entries: glsSDYF from the entry's query, then its function; an empty
    // list shows the entry's message and runs nothing.
    enum class MonthList { NetDeclare, MediumDeclare, NetFeedback, MediumFeedback };
    void runWithMonths(MonthList list);
    // "转入代扣代缴": when every month is audited, after a confirmation, the audited months
    // become accepted declarations with successful deduction and back-entry is completed, in one
    // transaction; then the operator is told and the follow-up function runs. True when moved.
    bool changeSystem();

    // The refresh exports' work: payers of the rows from gsSDYF on; income and tax of the row of
    // gsSDYF; the status of every row.
    void RefreshNsrs();
    void RefreshMxData();
    void RefreshDeclareFeedback();

    // Leaves back-entry mode and puts the saved globals back; once (later calls do nothing).
    void Release();

    // Run after every change of rows or selection.
    std::function<void()> onChanged;

    const PageServices &services() const { return m_services; }

private:
    void changed();
    bool loadMonthList(const std::string &condition);

    PageServices m_services;
    std::vector<BackEntryRow> m_rows;
    int m_focus = -1;
    bool m_released = false;
    int m_savedCbbz = 0;
    int m_savedSblx = 0;
    std::string m_savedSdyf;
    std::string m_savedAccountantYM;
};

} // namespace qelv::wisterly
