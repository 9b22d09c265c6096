// What the pages reach outside the books: the sub-application's database, the code
// dictionaries, and the refresh exports of the view module after a change.

#include "qelv/tally/pages.h"

#include "qelv/codedict/bmzd.h"
#include "qelv/core/guard.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/platform/moduleloader.h"
#include "qelv/tabula/tabula.h"
#include "qelv/tolvar/declstate.h"

#include <cstdint>

namespace qelv::tally {

namespace {

// Runs a refresh export of the view module, which lies beside this module and is loaded by the
// shell when the sub-application is entered.
void refreshView(const char *exportName)
{
    using Refresh = void (*)(std::int32_t, std::int32_t, std::int32_t);
    const std::string path =
        platform::libraryFolder(reinterpret_cast<const void *>(&refreshView)) +
        platform::moduleFileName("Wisterly.dll");
    std::string error;
    platform::ModuleHandle view = platform::loadModule(path, &error);
    if (!view) {
        reportFault("refreshView", error.c_str(), NoticeKind::Logged);
        return;
    }
    if (auto refresh = platform::findExportAs<Refresh>(view, exportName))
        refresh(0, 0, 0);
    platform::unloadModule(view);
}

} // namespace

BusinessServices StandardServices()
{
    BusinessServices s;
    s.connection = [] { return tabula::currentConnection(); };
    s.declarationChanged = [] {
        tolvar::GetSBBUpdateStatus();
        if (paramstore::gbSFBL.load()) {
            refreshView("RefreshMxData");
            refreshView("RefreshDeclareFeedback");
        } else {
            refreshView("RefreshSBFKCG");
            refreshView("RefreshDQYNSE");
        }
    };
    s.taxpayersChanged = [] {
        tolvar::GetSBBUpdateStatus();
        if (paramstore::gbSFBL.load())
            refreshView("RefreshNsrs");
    };
    return s;
}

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

} // namespace qelv::tally
