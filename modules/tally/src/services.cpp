// What the pages reach outside the books: the sub-application's database, the code
// dictionaries, and the refresh exports of the view module after a change.

#include "qelv/tally/pages.h"

#include "internal.h"

#include "qelv/codedict/bmzd.h"
#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/declstate.h"

#include <algorithm>

namespace qelv::tally {

// Each callback looks things up when it is called, not when the services are built. The connection
// is whatever tabula::currentConnection returns at that moment. Both change hooks call
// GetSBBUpdateStatus before any view refresh, and gbSFBL picks which view exports are called.
BusinessServices StandardServices()
{
    BusinessServices s;
    s.connection = [] { return tabula::currentConnection(); };
    s.declarationChanged = [] {
        tolvar::GetSBBUpdateStatus();
        if (paramstore::gbSFBL.load()) {
            callView("RefreshMxData");
            callView("RefreshDeclareFeedback");
        } else {
            callView("RefreshDQYNSE");
        }
    };
    s.taxpayersChanged = [] {
        tolvar::GetSBBUpdateStatus();
        if (paramstore::gbSFBL.load())
            callView("RefreshNsrs");
        else
            callView("RefreshDQYNSE");
    };
    return s;
}

// Placeholder entries are skipped in the code and name lists together, so idTypes[i] and
// idTypeNames[i] (and countries[i] and countryNames[i]) always describe the same entry.
TaxpayerCodes LoadTaxpayerCodes()
{
    TaxpayerCodes c;
    const codedict::TBMZDZZLX types;
    for (std::size_t i = 0; i < types.BMList().size(); ++i)
        if (types.BMList()[i] != codedict::kPlaceholderBM) {
            c.idTypes.push_back(types.BMList()[i]);
            c.idTypeNames.push_back(types.MCList()[i]);
        }
    c.residentIdType = types.DefaultBM;
    const codedict::TBMZDGJDQ countries;
    for (std::size_t i = 0; i < countries.BMList().size(); ++i)
        if (countries.BMList()[i] != codedict::kPlaceholderBM) {
            c.countries.push_back(countries.BMList()[i]);
            c.countryNames.push_back(countries.MCList()[i]);
        }
    return c;
}

std::vector<IncomeItem> LoadItemList()
{
    std::vector<IncomeItem> items;
    try {
        const codedict::TBMZDSDXM *list = codedict::BMZDSDXM.ensure();
        // Bounding by both sizes keeps a code list longer than its name list from indexing past
        // the names.
        for (std::size_t i = 0; i < list->BMList().size() && i < list->MCList().size(); ++i)
            if (list->BMList()[i] != codedict::kPlaceholderBM)
                items.push_back({list->BMList()[i], list->MCList()[i]});
    } catch (const std::exception &e) {
        // Without the list the item's code is shown, or typed.
        reportFault("LoadItemList", e.what(), NoticeKind::Logged);
        // Drops any items pushed before the throw, so callers get either the whole list or an
        // empty one.
        items.clear();
    }
    return items;
}

std::vector<IncomeItem> LoadIncomeItems()
{
    std::vector<IncomeItem> items = LoadItemList();
    std::erase_if(items, [](const IncomeItem &item) {
        return std::any_of(ReportKinds().begin(), ReportKinds().end(),
                           [&](const ReportKind &k) { return k.item == item.code; });
    });
    return items;
}

// Returns "code name" for the first item with that code; with no match, or an empty list, only the
// code is shown.
QString ItemText(const std::string &code, const std::vector<IncomeItem> &items)
{
    for (const IncomeItem &item : items)
        if (item.code == code)
            return QString::fromStdString(item.code + " " + item.name);
    return QString::fromStdString(code);
}

} // namespace qelv::tally
