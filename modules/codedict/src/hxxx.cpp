/*
 * Reads the current agent's row from kjywrxxb into a TEnInfo record, turns that record into the
 * QYDSXX and QYJCXX bags, and passes each bag to a rollcall write callback together with the
 * company's QYID. handOver wraps the fill and the write, so a refusal and an exception each leave
 * their own text in Msg and return false. DealwithDsxxKjywrbm ties these steps together. When the
 * company VO has no QYDSXX bag, it builds and writes both bags, then compares that bag's KJYWRBM
 * with the code in the local table. The company VO comes from switchyard::GetCompanyInfoVO and may
 * be null.
 */
#include "qelv/codedict/hxxx.h"

#include "qelv/codedict/bmzd.h"
#include "qelv/core/datavo.h"
#include "qelv/core/datetime.h"
#include "qelv/paramstore/paramstore.h"
#include "qelv/rollcall/rollcall.h"
#include "qelv/switchyard/switchyard.h"
#include "qelv/tabula/tabula.h"

#include <memory>

namespace qelv::codedict {

namespace ps = qelv::paramstore;
namespace sy = qelv::switchyard;

namespace {

// Returns an empty string when there is no company VO or it has no QYID. A write keyed by that
// empty id is refused, as the tests show.
std::string companyId()
{
    const TDataVO *company = sy::GetCompanyInfoVO();
    return company ? company->getStringParameter("QYID", "") : std::string();
}

// Returns null when either the company VO or its QYDSXX object is absent. DealwithDsxxKjywrbm uses
// null here to decide whether to build the bags.
TDataVO *companyBag()
{
    TDataVO *company = sy::GetCompanyInfoVO();
    return company ? company->getObject<TDataVO>("QYDSXX") : nullptr;
}

// Hands a bag built by fill to the company manager's write.
template<class Fill, class Write>
bool handOver(Fill &&fill, Write &&write, const char *refused, const char *raised, std::string &Msg)
{
    // The try covers fill as well as write, so a dictionary that cannot be read while the bag is
    // filled also ends in the raised text.
    try {
        TDataVO bag;
        fill(bag);
        if (write(companyId().c_str(), &bag))
            return true;
        Msg = refused;
    } catch (...) {
        Msg = raised;
    }
    return false;
}

} // namespace

// Null is accepted and ignored. Otherwise every field returns to its default, for example gsgbze
// to a raw value of 0.
void InitPEnInfo(PEnInfo Info)
{
    if (Info)
        *Info = TEnInfo{};
}

bool BuildKjywrxx(PEnInfo Info)
{
    // With no current agent it returns false before any query runs.
    const std::string id = ps::gsCurrentEnterpriseId.get();
    if (!Info || id.empty())
        return false;
    tabula::Query q;
    // A failed query returns before InitPEnInfo, so the caller's record keeps whatever it held
    // before.
    if (!tabula::ExecADOQuery("SELECT kjywrbm, kjywrmc, dz, yzbm, dh, dzxx, cwfzr, frdb, zgswjg, "
                              "nsrsbh, hy, djzclx, gsgbze, zgswjgmc, sfss FROM kjywrxxb"
                              " WHERE KJYWRBM = ?",
                              q, true, {id}))
        return false;
    // The reset comes before the eof check, so a missing row is not an error: the function returns
    // true with every field empty.
    InitPEnInfo(Info);
    if (q.eof())
        return true;
    const auto text = [&q](const char *name) { return q.field(name).toString(); };
    Info->kjywrbm = text("kjywrbm");
    Info->kjywrmc = text("kjywrmc");
    Info->dz = text("dz");
    Info->yzbm = text("yzbm");
    Info->dh = text("dh");
    Info->dzxx = text("dzxx");
    Info->cwfzr = text("cwfzr");
    Info->frdb = text("frdb");
    Info->zgswjg = text("zgswjg");
    Info->nsrsbh = text("nsrsbh");
    Info->hy = text("hy");
    Info->djzclx = text("djzclx");
    const Variant amount = q.field("gsgbze");
    // A null or empty amount gives a zero Currency. Otherwise the value goes through double, for
    // example 1234.5 becomes raw 12345000 in the tests.
    Info->gsgbze = amount.isNullOrEmpty() ? Currency() : Currency::fromDouble(amount.toDouble());
    Info->zgswjgmc = text("zgswjgmc");
    Info->sfss = text("sfss");
    return true;
}

void FillQydsxx(const TEnInfo &Info, TDataVO &Bag)
{
    // Both dictionaries are constructed on each call. If their document cannot be read,
    // construction throws, and handOver reports the raised text. A code they do not list gets an
    // empty name.
    const TBMZDDJLX types;
    const TBMZDHGYE industries;
    Bag.setStringParameter("QYID", companyId());
    Bag.setStringParameter("KJYWRMC", Info.kjywrmc);
    Bag.setStringParameter("KJYWRBM", Info.kjywrbm);
    Bag.setStringParameter("NSRSBH", Info.nsrsbh);
    Bag.setStringParameter("ZGSWJG", Info.zgswjg);
    Bag.setStringParameter("ZGSWJGMC", Info.zgswjgmc);
    Bag.setStringParameter("YZBM", Info.yzbm);
    Bag.setStringParameter("DZ", Info.dz);
    Bag.setStringParameter("DH", Info.dh);
    Bag.setStringParameter("DZXX", Info.dzxx);
    Bag.setStringParameter("CWFZR", Info.cwfzr);
    Bag.setStringParameter("FRDB", Info.frdb);
    Bag.setStringParameter("DJZCLX", Info.djzclx);
    Bag.setStringParameter("DJZCLXMC", types.GetMC(Info.djzclx));
    Bag.setStringParameter("HY", Info.hy);
    Bag.setStringParameter("HYMC", industries.GetMC(Info.hy));
    // SBYF comes from the accountant period in paramstore, not from the record.
    Bag.setStringParameter("SBYF", ps::gsAccountantYM.get());
    Bag.setStringParameter("GSGBZE", Info.gsgbze.toString());
    // This is the time of the fill; the format always yields 19 characters.
    Bag.setStringParameter("GXSJ", DateTime::now().format("yyyy-mm-dd hh:nn:ss"));
    Bag.setStringParameter("GXBZ", "0");
    Bag.setStringParameter("SFSS", Info.sfss);
}

void FillQyjcxx(const TEnInfo &Info, TDataVO &Bag)
{
    // Only the dictionary used for HYMC is needed here. The remaining fields are the record's own
    // values copied under different keys.
    const TBMZDHGYE industries;
    Bag.setStringParameter("QYMC", Info.kjywrmc);
    Bag.setStringParameter("FDDBRMC", Info.frdb);
    Bag.setStringParameter("CWFZR", Info.cwfzr);
    Bag.setStringParameter("ZCDZ", Info.dz);
    Bag.setStringParameter("YZBM", Info.yzbm);
    Bag.setStringParameter("EMAIL", Info.dzxx);
    Bag.setStringParameter("QYDHHM", Info.dh);
    Bag.setStringParameter("HYDM", Info.hy);
    Bag.setStringParameter("HYMC", industries.GetMC(Info.hy));
}

bool BuildQydsxxVO(PEnInfo Info, std::string &Msg)
{
    // A null record returns false and leaves Msg unchanged.
    if (!Info)
        return false;
    return handOver([Info](TDataVO &bag) { FillQydsxx(*Info, bag); },
                    rollcall::CallBackToWriteQYDSXX, "回写地税信息失败！",
                    "回写地税信息时发生异常！", Msg);
}

bool BuildQyjcxxVO(PEnInfo Info, std::string &Msg)
{
    if (!Info)
        return false;
    return handOver([Info](TDataVO &bag) { FillQyjcxx(*Info, bag); },
                    rollcall::CallBackToWriteQYJCXX, "回写企业信息失败！",
                    "回写企业信息时发生异常！", Msg);
}

bool DealwithDsxxKjywrbm(std::string &Msg)
{
    // Msg is cleared so that a success leaves it empty.
    Msg.clear();
    // A bag that is already present is only compared and nothing is written again.
    if (!companyBag()) {
        auto info = std::make_unique<TEnInfo>();
        InitPEnInfo(info.get());
        // This fails only when there is no current agent or the query fails. A missing row still
        // yields an empty record that gets written.
        if (!BuildKjywrxx(info.get())) {
            Msg = "组织扣缴义务人信息结构体时出错！";
            return false;
        }
        // Because of short-circuiting, QYJCXX is not written when the QYDSXX write fails, and Msg
        // keeps the text of whichever step failed.
        if (!BuildQydsxxVO(info.get(), Msg) || !BuildQyjcxxVO(info.get(), Msg))
            return false;
    }
    // The bag is read again after the possible writes. If there is still none, the code compared
    // is empty.
    const TDataVO *bag = companyBag();
    const std::string code = bag ? bag->getStringParameter("KJYWRBM", "") : std::string();
    tabula::Query q;
    if (!tabula::ExecADOQuery("SELECT kjywrbm FROM kjywrxxb WHERE KJYWRBM = ?", q, true,
                              {ps::gsCurrentEnterpriseId.get()})) {
        Msg = "查询扣缴义务人信息表查询时出错！";
        return false;
    }
    // With no row the local code is empty, so an empty code in the bag and no local row count as a
    // match.
    const std::string local = q.eof() ? std::string() : q.field("kjywrbm").toString();
    if (code != local) {
        Msg = "代扣代缴数据库中的扣缴义务人编码与企业地税信息表中的扣缴义务人编码不一致！";
        return false;
    }
    return true;
}

} // namespace qelv::codedict
