/*
 * Keeps, per company and name, a deep copy of each bag written back, guarded by one mutex, and
 * mirrors the write into the shell's company bag when the company is the current one. Both
 * callbacks go through write, and CopyBag makes every copy, so no bag kept here or placed in the
 * company bag shares objects with the caller's. KeptData hands out yet another copy.
 */
#include "qelv/rollcall/rollcall.h"

#include "qelv/keystone/frameinterface.h"

#include <map>
#include <mutex>
#include <string>

namespace qelv::rollcall {

namespace {

struct Store
{
    std::mutex mutex;
    // company id -> name -> bag
    std::map<std::string, std::map<std::string, std::unique_ptr<TDataVO>>> kept;
};

Store &store()
{
    // Built on first use, and the language makes that first construction safe across threads.
    static Store s;
    return s;
}

bool write(const char *companyId, const TDataVO *data, const char *name) noexcept
{
    try {
        if (!companyId || !*companyId || !data)
            return false;
        const std::string id = companyId;
        {
            Store &s = store();
            std::lock_guard lock(s.mutex);
            // Replaces any earlier bag of the same company and name; the old one is freed with its
            // unique_ptr.
            s.kept[id][name] = CopyBag(*data);
        }
        // The store is already updated at this point, so a throw from here on leaves the copy kept
        // while the call answers false.
        TDataVO *company = keystone::GetCompanyInfoVO();
        if (company && company->getStringParameter("QYID", "") == id)
            company->setObjectParameter(name, CopyBag(*data).release());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::unique_ptr<TDataVO> CopyBag(const TDataVO &Source)
{
    auto copy = std::make_unique<TDataVO>();
    for (std::int32_t i = 0; i < Source.getCount(); ++i) {
        const TParamRec *entry = Source.GetParameters(i);
        // Empty slots and borrowed arrays are left out of the copy.
        if (!entry || entry->kind == prDyArray)
            continue;
        if (entry->kind == prPointer) {
            // Only an object that is a bag is copied, recursively; any other object is dropped.
            const auto *bag = entry->value ? dynamic_cast<const TDataVO *>(
                                                 static_cast<TObject *>(entry->value->asPointer()))
                                           : nullptr;
            if (bag)
                copy->setObjectParameter(entry->name, CopyBag(*bag).release());
            continue;
        }
        auto holder = std::make_unique<TParamValue>();
        // A slot with no value still gets an empty holder, so its name and kind survive in the
        // copy.
        if (entry->value) {
            holder->text = entry->value->text;
            holder->variant = entry->value->variant;
            std::copy(std::begin(entry->value->scalar), std::end(entry->value->scalar),
                      std::begin(holder->scalar));
        }
        copy->setParamByName(entry->name, entry->kind, std::move(holder));
    }
    return copy;
}

bool CallBackToWriteQYDSXX(const char *CompanyId, const TDataVO *Data)
{
    return write(CompanyId, Data, "QYDSXX");
}

bool CallBackToWriteQYJCXX(const char *CompanyId, const TDataVO *Data)
{
    return write(CompanyId, Data, "QYJCXX");
}

std::unique_ptr<TDataVO> KeptData(std::string_view CompanyId, std::string_view Name)
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    const auto company = s.kept.find(std::string(CompanyId));
    if (company == s.kept.end())
        return nullptr;
    const auto bag = company->second.find(std::string(Name));
    // A stored null counts as nothing kept; returning a copy keeps the caller from changing the
    // stored bag.
    return bag == company->second.end() || !bag->second ? nullptr : CopyBag(*bag->second);
}

void ForgetAll()
{
    Store &s = store();
    std::lock_guard lock(s.mutex);
    s.kept.clear();
}

} // namespace qelv::rollcall
